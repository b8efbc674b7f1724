/*
 * Writes the datagrams as a hex dump, has text2pcap wrap each in UDP with port 6343 at both ends,
 * and splits the lines that tshark prints, one for each datagram, into named fields.
 */
#include "tests/Support/Tshark.h"

#include <iomanip>

#include "tests/Support/TemporaryDirectory.h"

namespace Testing {
namespace {

/// What text2pcap reads: an offset of zero starts a packet.
std::string hexDump(const std::vector<Bytes>& datagrams) {
  std::ostringstream dump;
  dump << std::hex << std::setfill('0');
  for (const Bytes& datagram : datagrams) {
    dump << "000000";
    for (const U8 byte : datagram) dump << ' ' << std::setw(2) << int{byte};
    dump << '\n';
  }
  return dump.str();
}

}  // namespace

std::vector<TsharkFields> decodeWithTshark(const std::vector<Bytes>& datagrams,
                                           const std::vector<std::string>& fields) {
  const TemporaryDirectory directory;
  directory.write("dump", hexDump(datagrams));
  std::ostringstream command;
  // The exec redirects the whole shell, so the errors of both tools reach the exception's text;
  // >&2 keeps text2pcap's output out of the fields.
  command << "cd " << directory.path() << " && exec >fields 2>errors"
          << " && text2pcap -q -u 6343,6343 dump capture >&2 && tshark -n -r capture -T fields";
  for (const std::string& field : fields) command << " -e " << field;
  if (std::system(command.str().c_str()) != 0) {
    throw std::runtime_error("tshark failed: " + directory.read("errors"));
  }

  std::vector<TsharkFields> decoded;
  std::istringstream lines(directory.read("fields"));
  for (std::string line; std::getline(lines, line);) {
    TsharkFields& values = decoded.emplace_back();
    std::istringstream columns(line);
    // Columns come in the order of the -e options, separated by tabs.
    for (const std::string& field : fields) std::getline(columns, values[field], '\t');
  }
  return decoded;
}

}  // namespace Testing
