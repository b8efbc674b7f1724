#include "PacketAccess/FedSource.h"

#include <algorithm>

namespace Pexon {

void FedSource::offer(Frames frames) {
  const Vek::Ptr<FedSource> keepAlive(this);
  offered_ = frames;
  while (reader_ && !offered_.empty()) reader_->onReadable();
  offered_ = {};
}

Frames FedSource::receive(size_t limit) {
  const Frames taken = offered_.first(std::min(limit, offered_.size()));
  offered_ = offered_.subspan(taken.size());
  return taken;
}

}  // namespace Pexon
