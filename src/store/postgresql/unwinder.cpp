// The module's unwinder is the library's (see store/unwinder.h): these are
// the entry points the module's code and its C++ runtime call, each passed
// on to the library's. They are the module's own (not exported), so nothing
// else in the process binds to them.
#include "store/unwinder.h"

#include <cstdlib>

namespace {

ziriz::store::UnwinderTable g_unwinder{};

const ziriz::store::UnwinderTable& unwinder() {
  // Nothing of the module runs before the library hands its unwinder over.
  if (g_unwinder.raise_exception == nullptr) std::abort();
  return g_unwinder;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ziriz_postgresql_use_unwinder(const ziriz::store::UnwinderTable* table) {
  if (table != nullptr) g_unwinder = *table;
}

_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* e) { return unwinder().raise_exception(e); }
void _Unwind_Resume(_Unwind_Exception* e) {
  unwinder().resume(e);
  std::abort();  // it never returns
}
_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* e) { return unwinder().resume_or_rethrow(e); }
void _Unwind_DeleteException(_Unwind_Exception* e) { unwinder().delete_exception(e); }
void* _Unwind_GetLanguageSpecificData(_Unwind_Context* c) { return unwinder().language_specific_data(c); }
_Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* c) { return unwinder().region_start(c); }
_Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* c, int* before) { return unwinder().ip_info(c, before); }
_Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context* c) { return unwinder().data_rel_base(c); }
_Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context* c) { return unwinder().text_rel_base(c); }
void _Unwind_SetGR(_Unwind_Context* c, int index, _Unwind_Word value) { unwinder().set_gr(c, index, value); }
void _Unwind_SetIP(_Unwind_Context* c, _Unwind_Ptr ip) { unwinder().set_ip(c, ip); }

}  // extern "C"
