#include "infrastructure/crypto/key_derivation_limit.hpp"

namespace quillora::crypto {

KeyDerivationLimit& KeyDerivationLimit::process() {
  // Never destroyed: a derivation may still run on a thread that outlives the end of main.
  static auto* limit = new KeyDerivationLimit(kProcessPlaces);
  return *limit;
}

KeyDerivationLimit::Place KeyDerivationLimit::enter() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return ticket == admitted_ && held_ < places_; });
  ++admitted_;
  ++held_;
  changed_.notify_all();  // the next ticket may fit into another free place
  return Place(this);
}

std::size_t KeyDerivationLimit::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - admitted_);
}

void KeyDerivationLimit::leave() {
  std::lock_guard lock(mutex_);
  --held_;
  changed_.notify_all();
}

}  // namespace quillora::crypto
