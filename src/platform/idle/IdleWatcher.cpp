// The watcher's logic. See IdleWatcher.h.
#include "IdleWatcher.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace rupomo::platform::idle {

IdleWatcher::IdleWatcher(IdleSource& source, SessionChecks& checks, SaverProcess& saver, std::uint32_t waitMs)
    : source_(source), checks_(checks), saver_(saver), waitMs_(waitMs) {}

void IdleWatcher::Start() {
  checks_.WatchInhibitors([this] { OnInhibitionMayHaveEnded(); });
  source_.Start(waitMs_, [this] { OnIdle(); });
}

void IdleWatcher::OnIdle() {
  // A saver shows already, or the session is not ours to cover: this stretch
  // of idleness passes; the next one, after input, is asked again.
  if (saver_.Running() || checks_.Locked() || checks_.OtherSaverRunning()) return;
  if (checks_.Inhibited()) {
    heldByInhibitor_ = true;
    return;
  }
  heldByInhibitor_ = false;
  source_.SaverStarting();
  if (saver_.Start([] {})) ++saversStarted_;
}

void IdleWatcher::OnInhibitionMayHaveEnded() {
  if (!heldByInhibitor_ || checks_.Inhibited()) return;
  // A video that held the session awake has ended: the user gets the whole
  // wait from here, as the compositors' own inhibitors give it.
  heldByInhibitor_ = false;
  source_.Restart();
}

std::uint32_t WaitFromMinutes(const std::string& minutes) {
  std::istringstream in(minutes);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail() || !in.eof() || !std::isfinite(value) || value <= 0 || value > kMaxMinutes) return 0;
  const double ms = std::round(value * 60000.0);
  return ms < 1 ? 1 : static_cast<std::uint32_t>(ms);
}

}  // namespace rupomo::platform::idle
