# The tests about the SQLite engine's own ways: its files (paths, bytes,
# modes, folders standing in their way), its PRAGMAs, schema and triggers
# read as SQL, the fault VFS and the preload shim failing file calls under
# it. They carry the label `sqlite`; every other test checks what it checks
# through the store's own view and runs on every engine (ZIRIZ_TEST_STORE).
set(ZIRIZ_SQLITE_TESTS
  # Faults under the store's files: the fault VFS, the preload shim, power loss.
  FaultLayerTest.*
  # A SQLite site's request maps nothing of the server engine.
  SqliteSiteModuleTest.*
  FaultTest.*
  FaultMatrixTest.*
  PowerLossTest.*
  ProvisionFault.*
  Sweeps/AdminFault*
  # Files replaced, truncated or locked under a connection, by SQLite's means.
  LostFileTest.*
  # Schema, folded keys and their triggers as SQLite keeps them.
  SchemaUpgrade.*
  SortedFirstTest.*
  KeysetTest.AFileMadeBeforeTheKeysIsUpgradedOnItsFirstOpen
  KeysetTest.RowsWrittenByOtherWritersGetTheirKeys
  ScheduleTest.ARefusedStoreChangesNoReservation
  # SQL as the SQLite engine renders it, and the plans SQLite makes of it.
  Statistics/SqlitePlans.*
  EqualityList.*
  ReadingRangePlan.*
  FuzzCorpus.StatementParser
  AdminUpgrade.BringsEveryDatabaseOfAnEarlierSchemaToTheCurrentOne
  AdminInit.ProvisionsEveryFolderDatabaseAndTheKey
  Cases/AdminCheckDamage.FailsWithALineNamingIt/TruncatedFile
  Cases/AdminCheckDamage.FailsWithALineNamingIt/NotADatabase
  Cases/AdminCheckDamage.FailsWithALineNamingIt/MissingTable
  Cases/AdminCheckDamage.FailsWithALineNamingIt/NoVersionRow
  Cases/AdminCheckDamage.FailsWithALineNamingIt/WrongColumnKind
  Cases/AdminCheckDamage.FailsWithALineNamingIt/RenamedColumnInTheTemplate
  Cases/AdminCheckDamage.FailsWithALineNamingIt/MissingIndex
  Cases/AdminCheckDamage.FailsWithALineNamingIt/ExtraTable
  AdminBackup.ACopyTakenWhileEightProcessesWriteRestoresToASoundSiteWithEveryAcknowledgedRow
  AdminBackup.RestoreRefusesASiteThatIsThereUnlessForced
  AdminBackup.NothingIsMadeFromADamagedBackupOrIntoAFolderThatHoldsFiles
  # The site's files: where databases and user.ini files live, folders that
  # stand in their way, the rename's files.
  FrameTest.PersonalDatabasesAreProvisionedOnceForUsersAndBoards
  FrameTest.FoldersAreMatchedWithoutRegardToAsciiCase
  UserIni.SettingsAreUserIniFilesInTheOwnersFolders
  UserIni.BoardWithoutBoardFolderFails
  UserIni.UserFoldersAreCreated
  UserIni.ExistingFoldersInAnotherCaseAreUsed
  RenameTest.AFolderWithOtherFilesStays
  RenameFaultTest.*
  AdminCheck.RemovesTemporariesThatStoppedWritesLeftAndKeepsFreshOnes
  StatusTest.ANotesFileThatCannotBeOpenedIsLoggedAndHasNoUnreadNote
  DiaryTest.ADiaryThatCannotBeOpenedIsLoggedUnderItsOwnContext
  BoardTest.AnUnopenableBoardDatabaseIsLoggedAndExplained
  BoardTest.APostFailsWhenTheBoardsRowCannotBeRead
  DiaryTest.FindFirstOnACursorThatFailedToOpenFindsNothingAndWritesNothing
  # Symbolic links in place of owners' folders, settings files and locks.
  SiteLinks.AFilesSiteRefusesALinkInPlaceOfAnOwnersFileAndSaysWhere
  # Symbolic links standing in place of the engine's own files: databases,
  # their write-ahead logs and shared-memory indexes, a copy's temporary file.
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/aPersonalDatabase
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/aPersonalDatabasedangling
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/aboardsPersonalDatabase
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/awriteaheadlog
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/asharedmemoryindex
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/theSharedDatabase
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/thetemplate
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/arenamedusersnewPersonalDatabase
  Places/SiteLinksTest.NothingIsWrittenWhereTheLinkPoints/acopystemporaryfile
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/checktheSharedDatabase
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/checkaPersonalDatabase
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/backupaPersonalDatabase
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/backupausersfolder
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/backupauserini
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/inittheSharedDatabasedangling
  Places/AdminLinks.NothingIsReadOrWrittenWhereALinkPoints/initthetemplatedangling
)
list(JOIN ZIRIZ_SQLITE_TESTS ":" ZIRIZ_SQLITE_FILTER)
