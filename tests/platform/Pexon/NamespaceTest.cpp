/*
 * Checks that a socket is opened in the network namespace given by name, that the calling thread
 * is back in its own afterwards, and that a socket binds only to addresses its namespace holds.
 * The cases that need real namespaces first enter a private network and are skipped where that is
 * not possible; they then build devices and addresses with shell commands. A simulated system on
 * top counts calls and makes chosen ones fail.
 */
#include <arpa/inet.h>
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

// A device's index can be looked up only from a socket in the device's own namespace, which tells
// where the socket was opened. The zeroed request supplies the terminator, so the name must be
// shorter than IFNAMSIZ.
bool seesDevice(const Vek::Descriptor& socket, std::string_view device) {
  ifreq request{};
  device.copy(request.ifr_name, device.size());
  return ioctl(socket.get(), SIOCGIFINDEX, &request) == 0;
}

/// Binds a new UDP socket of the namespace to the address through the platform; errno, or 0.
int bindError(const NamespaceName& netns, const char* address) {
  // The port stays 0, so the kernel picks a free one and a failure can come only from the address.
  sockaddr_in6 ipv6{.sin6_family = AF_INET6};
  sockaddr_in ipv4{.sin_family = AF_INET};
  const bool isIpv4 = inet_pton(AF_INET, address, &ipv4.sin_addr) == 1;
  if (!isIpv4 && inet_pton(AF_INET6, address, &ipv6.sin6_addr) != 1) return EINVAL;
  const Vek::Descriptor socket(socketAt(isIpv4 ? AF_INET : AF_INET6, SOCK_DGRAM, 0, netns));
  // errno is still that of socketAt() here, as nothing has run in between.
  if (!socket) return errno;
  const int result =
      isIpv4 ? Vek::system().bind(socket.get(), reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4)
             : Vek::system().bind(socket.get(), reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6);
  return result == 0 ? 0 : errno;
}

TEST(SocketAt, RefusesANameThatCouldLeadElsewhere) {
  Testing::SimulatedSystem system;
  for (const char* name : {".", "..", "../../proc/1/ns/net", "a/b"}) {
    EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, name), -1) << name;
    EXPECT_EQ(errno, EINVAL);
  }
  // The names are refused before the file system is touched.
  EXPECT_EQ(system.count(Call::open), 0U);
}

TEST(SocketAt, OpensInTheNamedNamespaceAndComesBackOnEveryPath) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  Testing::shell("ip netns add red && ip link add name here type veth peer name there netns red");
  Testing::SimulatedSystem system;
  // The link's text identifies the namespace, so comparing it at the end shows that the thread has
  // returned after successes and failures alike.
  const auto home = std::filesystem::read_symlink("/proc/thread-self/ns/net");

  EXPECT_TRUE(seesDevice(Vek::Descriptor(socketAt(AF_INET, SOCK_DGRAM, 0, "red")), "there"));
  EXPECT_TRUE(seesDevice(Vek::Descriptor(socketAt(AF_INET, SOCK_DGRAM, 0, "")), "here"));
  // The file on which a namespace is mounted stands empty a moment before and after.
  Testing::shell("touch /run/netns/empty");
  for (const char* none : {"missing", "empty"}) {
    EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, none), -1) << none;
    EXPECT_EQ(errno, noNamespace) << none;
  }
  // Fails after the namespace has been found, on the path where the thread has to go back and
  // still report the error of the socket call.
  system.fail(Call::socket, EMFILE);
  EXPECT_EQ(socketAt(AF_INET, SOCK_DGRAM, 0, "red"), -1);
  EXPECT_EQ(errno, EMFILE);

  EXPECT_EQ(std::filesystem::read_symlink("/proc/thread-self/ns/net"), home);
  EXPECT_THAT(system.openDescriptors(), testing::IsEmpty());
}

TEST(SocketAt, ASocketBindsOnlyToAnAddressThatItsOwnNamespaceHas) {
  if (const auto why = Testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  // Nothing in "bare" was ever set up, so its kernel would take any address and pin none.
  Testing::shell(
      "ip address add 10.88.0.1/32 dev lo && ip netns add bare && ip netns add ready && "
      "ip -n ready link set lo up && ip -n ready address add 10.77.0.1/32 dev lo");
  struct Case {
    const char* netns;
    const char* address;
    int error;
  };
  // Loopback in "bare" was never brought up, yet an address it lacks must be refused. The wildcard
  // and multicast addresses are held by no device and stay allowed. An empty name means the
  // thread's own namespace.
  const Case cases[] = {
      {"bare", "10.88.0.1", EADDRNOTAVAIL},  // the thread's namespace has it, the socket's not
      {"bare", "0.0.0.0", 0},
      {"bare", "224.0.0.251", 0},
      {"bare", "2001:db8::1", EADDRNOTAVAIL},
      {"ready", "10.77.0.1", 0},
      {"ready", "127.0.0.2", 0},  // loopback's whole prefix is local
      {"ready", "10.77.0.2", EADDRNOTAVAIL},
      {"", "10.88.0.1", 0},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(bindError(item.netns, item.address), item.error)
        << item.address << " in '" << item.netns << "'";
  }
}

}  // namespace
}  // namespace Pexon
