#pragma once
// Notices changes that another machine syncs into the vault file while it lives in OneDrive, and
// tells the page with the event "quillora://vault-external-change". The program's own saves raise no
// event. The watcher's threads never take the session lock.
//
// Thread safety: may be called from any thread, also under the session lock.

#include <string>

#include "domain/app_error.hpp"

namespace quillora {

class ExternalChangeWatcher {
 public:
  virtual ~ExternalChangeWatcher() = default;

  // Stops a running watcher, then watches the file at `vault_path`. SyncWatcherFailure when the path
  // has no parent folder or the watch cannot be set up.
  virtual Result<void> start(const std::string& vault_path) = 0;
  // Drops the running watcher, if any. Cannot fail.
  virtual void stop() = 0;
};

}  // namespace quillora
