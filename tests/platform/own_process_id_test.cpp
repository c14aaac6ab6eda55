#include "platform/own_process_id.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora {
namespace {

// The first process of a PID namespace of its own, with the outer /proc still mounted: getpid()
// answers 1, which in that /proc is the outer init; the id /proc names the process by is the one its
// parent outside knows it by.
TEST(OwnProcessId, IsTheIdTheMountedProcGivesItAlsoInAPidNamespaceOfItsOwn) {
  EXPECT_EQ(own_process_id_in_proc(), ::getpid());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The namespace is made in a child of the test's, so the test's own later children stay in its own.
  const pid_t parent = ::fork();
  if (parent == 0) {
    ::close(report[0]);
    pid_t seen[3] = {0, 0, 0};  // the first process's getpid(), its id in /proc, its id from outside
    if (::unshare(CLONE_NEWPID) == 0) {
      int inner[2];
      if (::pipe(inner) != 0) ::_exit(1);
      const pid_t first = ::fork();
      if (first == 0) {
        const pid_t own[2] = {::getpid(), own_process_id_in_proc()};
        (void)!::write(inner[1], own, sizeof own);
        ::_exit(0);
      }
      ::close(inner[1]);
      if (first > 0 && ::read(inner[0], seen, 2 * sizeof(pid_t)) == 2 * sizeof(pid_t)) seen[2] = first;
      ::waitpid(first, nullptr, 0);
    }
    (void)!::write(report[1], seen, sizeof seen);
    ::_exit(0);
  }
  ASSERT_GT(parent, 0);
  ::close(report[1]);
  pid_t seen[3] = {};
  const ssize_t got = ::read(report[0], seen, sizeof seen);
  ::close(report[0]);
  ::waitpid(parent, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));
  if (seen[2] == 0) GTEST_SKIP() << "no PID namespace of its own here";
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], seen[2]);
}

}  // namespace
}  // namespace quillora
