#pragma once
// A long-running service's heap kept to what it uses now: a large buffer
// (a report, a page of the journal) is the system's again once freed, and
// the few threads share one heap rather than keeping a free one each.
namespace totem::platform {

// Before the first thread is started.
void KeepHeapLean();

}  // namespace totem::platform
