/*
 * Holds this module's live-object and lock counts and the per-thread error text declared in com.h,
 * and formats result codes and GUIDs as text.
 */
#include "platform/com/com.h"

#include <cstdio>

namespace plat {
namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
// Because this is thread_local, each thread reads back only the text that its own exception frames
// stored.
thread_local AnsiString t_error;

}  // namespace

std::string HresultText(HRESULT hr) {
    char buffer[16];
    // E_FAIL prints as 0x80004005; the 16-byte buffer holds these 10 characters plus the NUL.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(hr));
    return buffer;
}

std::optional<GUID> ParseGuid(std::string_view text) { return detail::ParseGuidText(text); }

std::string GuidToString(const GUID& g) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buffer;
}

long ModuleObjectCount() { return g_objects.load(); }
long ModuleLockCount() { return g_locks.load(); }
void ModuleLock() { ++g_locks; }
void ModuleUnlock() {
    // When the count it reads is zero, the decrement is skipped.
    if (g_locks.load() > 0) --g_locks;
}

namespace detail {
void ModuleObjectCreated() { ++g_objects; }
void ModuleObjectDestroyed() { --g_objects; }
}  // namespace detail

AnsiString LastComError() { return t_error; }
void SetComError(const AnsiString& text) { t_error = text; }
void ClearComError() { t_error.clear(); }

}  // namespace plat
