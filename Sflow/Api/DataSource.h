#pragma once

#include <ostream>

#include "Sfl/Records.h"
#include "Vek/Attribute.h"

namespace Sflow::Api {

class Poller;

/// The identifier under which an interface's sampler and poller report.
struct DataSourceInstance : Sfl::DataSourceId {};

inline std::ostream& operator<<(std::ostream& out, const DataSourceInstance& dsi) {
  return out << "Value('Sflow::Api::DataSourceInstance', ** {'ds_class': " << dsi.ds_class
             << ", 'ds_index': " << dsi.ds_index << ", 'ds_instance': " << dsi.ds_instance << "})";
}

/// What a sampler or a poller reports on. One that is polled must override the operation.
class DataSource : public Vek::Entity {
 public:
  using Entity::Entity;

  virtual void doWriteCountersSample(Poller* /*poller*/) { VEK_ASSERT(false); }

  /// Samplers and pollers read it once, when they register.
  VEK_FIELD(DataSourceInstance, dsi)
};

}  // namespace Sflow::Api
