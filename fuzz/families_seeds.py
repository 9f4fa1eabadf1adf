#!/usr/bin/env python3
"""Writes the seed inputs of families_fuzzer into fuzz/corpus/families/.

Each input is a run of calls in the byte form that fuzz/checks/families_check.h
reads: a call's number, then its choices (texts by their index in the list of
names there, numbers as four bytes after a 0 byte, coins as 0 or 1)."""
import os

NAMES = ["taro", "hanako", "news", "\\Board\\news", "\\board\\NEWS", "TARO", "", "../x", "a/b", "..",
         "\\Board\\x", "\\Board\\..\\..\\x", "..\\x", "_Common_", "会議室", "Room-B", "受信トレイ", "削除済み",
         "消去待ち", "送信トレイ", "表示", "ﾃｽﾄ", "nobody", "2001/8/15", "8/15/2001", "ID ASC",
         "タイトル DESC, ID ASC", "ID; DROP TABLE x", "件名 = \"taro\"", "開始 >= #8/15/2001#", "所有者 IS NULL",
         "\\Board\\", "."]


def t(name):
    """A text: one of the names, or raw bytes."""
    if isinstance(name, bytes):
        assert len(name) <= 40
        return bytes([0x80, len(name)]) + name
    return bytes([NAMES.index(name)])


def n(value):
    return bytes([0]) + (value & 0xFFFFFFFF).to_bytes(4, "big")


def c(flag):
    return bytes([1 if flag else 0])


def call(i, *parts):
    return bytes([i]) + b"".join(parts)


def set_text(change, index, name):
    return call(change, bytes([index, 0]), t(name))


def fill_whole(change, index, byte):
    """The whole field of one byte, unterminated."""
    return call(change, bytes([index, 1, byte]))


def set_number(change, index, value):
    return call(change, bytes([index]), n(value))


def set_date(change, index, a, b, cc):
    """mday a % 28 + 1, month b % 12, year 2000 + a // 64, hour cc % 24, minute cc // 24 % 4 * 15."""
    return call(change, bytes([index, 0, a, b, cc]))


ADDRESS, SCHEDULE, ROOM, TASK, MEMO, DIARY, STATUS, WHERE, MAIL, BOARD = 6, 16, 26, 32, 39, 45, 49, 53, 63, 69

SEEDS = {
    "address_append_update_delete": [
        call(0, t("taro"), t(""), c(0), c(1), n(0), b"\0", b"\0"),
        set_text(ADDRESS, 0, "taro"), set_text(ADDRESS, 4, "表示"), set_text(ADDRESS, 8, "ﾃｽﾄ"),
        fill_whole(ADDRESS, 16, 0x95), set_number(ADDRESS, 19, 5),
        call(2), call(1, b"\0", c(0)), set_text(ADDRESS, 1, "_Common_"), call(3),
        call(4, t("taro"), b"\xff", t(""), b"\xff", t("表示"), b"\xff", t(""), b"\xff", t(""), b"\xff"),
        call(5, n(0), c(1)), call(1, b"\2"),
    ],
    "address_private_entry": [
        call(0, t("hanako"), t(""), c(0), c(1), n(0), b"\0", b"\0"),
        set_text(ADDRESS, 0, "hanako"), set_text(ADDRESS, 6, "ﾃｽﾄ"), set_text(ADDRESS, 5, "ﾃｽﾄ"),
        set_text(ADDRESS, 1, "表示"), call(2), call(0, t("taro"), t("表示"), c(0), c(0), n(0), b"\xb1", b"\xdd"),
        call(1, b"\0", c(1)), set_text(ADDRESS, 0, ""), call(2), call(1, b"\1"),
    ],
    "address_groups": [
        call(7, t("taro")), call(9, t("表示"), b"\0"), call(9, t("表示"), b"\1"), call(8, c(0)),
        call(9, t("表示"), b"\2"), call(7, t("\\Board\\news")), call(9, t("ﾃｽﾄ"), b"\0"), call(7, t("../x")),
        call(9, t("ﾃｽﾄ"), b"\2"),
    ],
    "schedule_with_reservation": [
        call(10, b"\0", t("taro"), t(""), c(0), c(1)),
        set_text(SCHEDULE, 0, "表示"), set_text(SCHEDULE, 1, "taro"), set_text(SCHEDULE, 3, "会議室"),
        set_date(SCHEDULE, 13, 40, 7, 10), set_date(SCHEDULE, 14, 40, 7, 60),
        call(13, c(1)), call(13, c(1)), call(10, b"\0", t("taro"), t("開始 >= #8/15/2001#"), c(0), c(0)),
        call(11, b"\0", c(0)), call(14, c(1)),
        call(12, t("taro"), t("表示"), n(8), n(13), n(2000), c(0), c(0), c(0), n(-1), n(-1), b"\0"),
        call(15, n(0), c(1)), call(10, b"\2", t("taro"), n(2000), n(1), n(1), n(2003), n(12), n(31), c(0)),
    ],
    "schedule_hostile_conditions": [
        call(10, b"\0", t(""), t("ID; DROP TABLE x"), c(0), c(0)),
        call(10, b"\0", t("taro"), t("件名 = \"taro\""), c(0), c(0)),
        call(10, b"\0", t("../x"), t("所有者 IS NULL"), c(0), c(0)), call(11, b"\3"),
        call(10, b"\1", n(-1)), call(11, b"\0", c(1)),
    ],
    "rooms_and_facilities": [
        call(17, c(1)), call(18, c(1)), call(19, t("表示"), n(3), b"\0"), call(19, t("表示"), n(3), b"\2", c(1)),
        call(19, t("表示"), n(0), b"\1"), set_text(ROOM, 1, "Room-B"), set_date(ROOM, 11, 70, 3, 30),
        set_number(ROOM, 8, 90), set_text(ROOM, 3, "taro"), call(22), call(22),
        call(25, t("Room-B"), n(2001), n(4), n(11), n(7), n(0), n(60), n(0), c(0), b"\xff"),
        call(20, t("Room-B"), t(""), c(1), b"\x42", c(0), c(1), n(0)), call(21, b"\0", c(0)), call(23),
        call(24, n(0), c(1)), call(26, bytes([6, 1, 0x81])), call(22),
    ],
    "tasks_sorted": [
        set_text(TASK, 0, "表示"), set_text(TASK, 1, "taro"), set_text(TASK, 5, "ﾃｽﾄ"),
        set_date(TASK, 8, 30, 1, 3), call(27, t("taro"), t(""), t(""), c(0), c(1), c(0), n(0)), call(29), call(29),
        call(27, t("taro"), t(""), t("タイトル DESC, ID ASC"), c(0), c(1), c(1), n(0)), call(28, b"\0", c(1)),
        call(27, t(""), t(""), t("ID; DROP TABLE x"), c(1), c(1), c(1), n(0)), call(30, n(0)),
        call(27, t(""), t(""), t(""), c(1), c(1), c(0), n(0)), call(31, n(0), c(1)),
    ],
    "memos": [
        call(33, t("taro"), n(0)), set_text(MEMO, 0, "表示"), set_date(MEMO, 5, 12, 5, 33), set_text(MEMO, 2, "a/b"),
        fill_whole(MEMO, 3, 0x41),
        call(36), call(36), call(34, c(1)), call(37, t("ﾃｽﾄ"), t("表示")), call(38, n(0), c(1)), call(35),
        call(33, t("../x"), n(0)), call(36), call(33, t("\\Board\\news"), n(0)), call(36),
    ],
    "diary": [
        call(40, t("hanako"), c(1), t("2001/8/15"), c(0), c(0)), set_text(DIARY, 0, "表示"),
        set_number(DIARY, 6, -3), set_date(DIARY, 7, 14, 7, 0), call(43), call(41, c(0)), call(44),
        call(42, t("hanako"), n(1), n(8), n(15)), call(40, t("hanako"), c(0), n(0)), call(41, c(1)),
        call(40, t("..\\x"), c(0), n(0)), call(43),
    ],
    "notes_and_whereabouts": [
        call(46, t("taro"), c(0)), set_text(STATUS, 0, "表示"), set_text(STATUS, 1, "hanako"),
        set_date(STATUS, 5, 3, 3, 3), call(48), call(47, b"\0", c(0)), call(47, b"\2", n(0), n(1)),
        call(47, b"\3", t("taro")), call(50, b"\0"), call(50, b"\1"),
        call(51, t("taro"), t("表示"), t(""), t("ﾃｽﾄ"), c(0), c(0), c(0)),
        set_text(WHERE, 0, "表示"), fill_whole(WHERE, 1, 0x82), set_date(WHERE, 5, 9, 9, 9),
        call(52, t("taro"), c(0)), set_text(WHERE, 1, "ﾃｽﾄ"), call(52, t("hanako"), c(0)), call(52, t("news"), c(1)),
        call(46, t("\\Board\\x"), c(1)), call(48),
    ],
    "mail_folders_and_mail": [
        call(54, t("taro")), call(55, t("表示"), b"\1"), call(55, t("表示"), b"\0"), call(55, t("受信トレイ"), b"\2"),
        call(55, t("表示"), b"\2"), call(56, t("taro"), c(1), t(""), t(""), c(1), c(1), c(0)),
        set_text(MAIL, 0, "受信トレイ"), set_text(MAIL, 1, "表示"), fill_whole(MAIL, 2, 0x83),
        set_text(MAIL, 7, "ﾃｽﾄ"), call(58), call(58), call(57, b"\2"), call(57, b"\0", c(1), c(0)), call(59),
        call(61, t("削除済み"), c(1)), call(61, t("削除済み"), c(1)), call(60, c(1), n(0), n(1)),
        call(57, b"\6", b"\7"), call(62, c(0), c(1)), call(62, c(1)),
    ],
    "mail_hostile_owners": [
        call(56, t("a/b"), c(0), n(0)), call(58), call(56, t("\\Board\\..\\..\\x"), c(0), n(0)), call(58),
        call(56, t("nobody"), c(0), n(0)), call(58), call(56, t("news"), c(1), t(""), t(""), c(1), c(1), c(1)),
        call(58), call(54, t("..")), call(55, t("表示"), b"\1"), call(54, t("\\Board\\")),
    ],
    "boards": [
        call(68, t(""), n(0), b"\0", c(1)), call(68, t("表示"), n(4), b"\2"), call(68, t("表示"), n(0), b"\1", c(1)),
        call(68, t("表示"), n(0), b"\4"), call(64, t("news"), c(1), n(0)), call(BOARD, bytes([0, 0]), t("表示")),
        call(66), call(66), call(65, b"\2"), call(65, b"\0", c(0)), call(65, b"\6", n(3), n(4)),
        call(67, n(0), c(1)), call(64, t("news"), c(0), t("taro")), call(66), call(64, t("\\Board\\x"), c(1), n(0)),
        call(66), call(68, t("表示"), n(0), b"\3"),
    ],
    "new_request_between": [
        call(33, t("taro"), n(0)), call(36), call(70, t("hanako")), call(36), call(33, t("hanako"), n(0)),
        call(36), call(70, t("")),
    ],
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "families")
    os.makedirs(folder, exist_ok=True)
    for name, calls in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"".join(calls))
