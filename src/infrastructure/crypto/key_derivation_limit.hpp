#pragma once
// The limit on key derivations running at once.
//
// An Argon2id run holds tens of MiB for its whole length, and a page may ask for any number at once
// (unlocks, step-up checks, sharing, exports, imports): without a limit the program's memory grows
// with the calls. Places are given in the order they were asked for, so a flood of derivations
// cannot keep one waiting for ever.
//
// A holder of a place only computes: it takes no lock and waits on nothing until it leaves, so the
// places always come free. A derivation may therefore wait here while its thread holds another lock
// (the session lock) without any risk of a deadlock.
//
// Thread safety: any thread, any number at once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quillora::crypto {

class KeyDerivationLimit {
 public:
  // Two derivations at once: a second one still goes on while another is slow, and the memory stays
  // that of two.
  static constexpr std::size_t kProcessPlaces = 2;
  // The limit every key derivation of the process passes.
  static KeyDerivationLimit& process();

  explicit KeyDerivationLimit(std::size_t places) : places_(places < 1 ? 1 : places) {}
  KeyDerivationLimit(const KeyDerivationLimit&) = delete;
  KeyDerivationLimit& operator=(const KeyDerivationLimit&) = delete;

  // One place, held until this is destroyed.
  class Place {
   public:
    Place(Place&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
      if (limit_ != nullptr) limit_->leave();
    }

   private:
    friend class KeyDerivationLimit;
    explicit Place(KeyDerivationLimit* limit) : limit_(limit) {}
    KeyDerivationLimit* limit_;
  };

  // Blocks until a place is free and every caller that came before has had one.
  [[nodiscard]] Place enter();

  // Callers blocked in enter() now.
  std::size_t waiting() const;

 private:
  void leave();

  const std::size_t places_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // the ticket of the next caller
  std::uint64_t admitted_ = 0;     // every ticket below this one has had its place
  std::size_t held_ = 0;
};

}  // namespace quillora::crypto
