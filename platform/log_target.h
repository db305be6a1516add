#pragma once
// Where a service's log goes, which decides how a line shows its level.
namespace totem::platform {

// True when stderr is the service manager's journal ($JOURNAL_STREAM names
// the very stream): lines then start with "<3>", "<4>", "<6>".
bool StderrIsJournal();

}  // namespace totem::platform
