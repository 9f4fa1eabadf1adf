// One exception is unwound by one unwinder, through every frame it crosses.
// The server engine's module throws through the library's frames and the
// library through the module's (its callbacks), and each of them carries a
// copy of GCC's unwinder in the builds where neither loads the system's:
// so the module unwinds with the library's, whose entry points the library
// hands it before anything else, instead of loading one of its own (which
// would cost every request process the load of libgcc_s, also on a site
// that never loads the module).
#pragma once

#include <unwind.h>

namespace ziriz::store {

// The unwinder's entry points that the C++ runtime and compiled code call.
struct UnwinderTable {
  _Unwind_Reason_Code (*raise_exception)(_Unwind_Exception*);
  void (*resume)(_Unwind_Exception*);
  _Unwind_Reason_Code (*resume_or_rethrow)(_Unwind_Exception*);
  void (*delete_exception)(_Unwind_Exception*);
  void* (*language_specific_data)(_Unwind_Context*);
  _Unwind_Ptr (*region_start)(_Unwind_Context*);
  _Unwind_Ptr (*ip_info)(_Unwind_Context*, int*);
  _Unwind_Ptr (*data_rel_base)(_Unwind_Context*);
  _Unwind_Ptr (*text_rel_base)(_Unwind_Context*);
  void (*set_gr)(_Unwind_Context*, int, _Unwind_Word);
  void (*set_ip)(_Unwind_Context*, _Unwind_Ptr);
};

// The unwinder of the code that includes this (the library's).
inline UnwinderTable own_unwinder() {
  return UnwinderTable{_Unwind_RaiseException,          _Unwind_Resume,        _Unwind_Resume_or_Rethrow,
                       _Unwind_DeleteException,         _Unwind_GetLanguageSpecificData,
                       _Unwind_GetRegionStart,          _Unwind_GetIPInfo,     _Unwind_GetDataRelBase,
                       _Unwind_GetTextRelBase,          _Unwind_SetGR,         _Unwind_SetIP};
}

// The module's entry point that takes the library's unwinder (called once,
// right after the module is loaded, before any other).
inline constexpr const char* kPostgresqlUnwinderEntry = "ziriz_postgresql_use_unwinder";
using PostgresqlUnwinderEntry = void (*)(const UnwinderTable* table);

}  // namespace ziriz::store
