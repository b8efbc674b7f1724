#include <net/if.h>
#include <sys/ioctl.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "Pexon/Namespace.h"
#include "tests/Support/PrivateNetwork.h"
#include "tests/Support/SimulatedSystem.h"

namespace Pexon {
namespace {

using Call = Testing::SimulatedSystem::Call;

bool seesDevice(const Vek::Descriptor& socket, std::string_view device) {
  ifreq request{};
  device.copy(request.ifr_name, device.size());
  return ioctl(socket.get(), SIOCGIFINDEX, &request) == 0;
}

TEST(SocketAt, RefusesANameThatCouldLeadElsewhere) {
  Testing::SimulatedSystem system;
  for (const char* name : {".", "..", "../../proc/1/ns/net", "a/b"}) {
    EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, name), -1) << name;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(system.count(Call::open), 0U);
}

TEST(SocketAt, OpensInTheNamedNamespaceAndComesBackOnEveryPath) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  Testing::shell("ip netns add red && ip link add name here type veth peer name there netns red");
  Testing::SimulatedSystem system;
  const auto home = std::filesystem::read_symlink("/proc/thread-self/ns/net");

  EXPECT_TRUE(seesDevice(Vek::Descriptor(socketAt(AF_INET, SOCK_DGRAM, 0, "red")), "there"));
  EXPECT_TRUE(seesDevice(Vek::Descriptor(socketAt(AF_INET, SOCK_DGRAM, 0, "")), "here"));
  EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, "missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  system.fail(Call::socket, EMFILE);
  EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, "red"), -1);
  EXPECT_EQ(errno, EMFILE);

  EXPECT_EQ(std::filesystem::read_symlink("/proc/thread-self/ns/net"), home);
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
}

}  // namespace
}  // namespace Pexon
