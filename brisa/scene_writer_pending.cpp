// Stand-ins for the SPZ and SOG encoders until they are written: both fail
// with a text saying so. Delete this file when brisa/spz_writer.cpp and
// brisa/sog_writer.cpp arrive.
#include "brisa/scene_writer.h"

namespace brisa {

qorm::Expected<std::monostate, std::string> write_spz(const Gaussians&, const SceneWriteOptions&, ByteSink&) {
  return qorm::unexpected(std::string("SPZ: not written yet"));
}

qorm::Expected<std::monostate, std::string> write_sog(const Gaussians&, const SceneWriteOptions&, ByteSink&) {
  return qorm::unexpected(std::string("SOG: not written yet"));
}

}  // namespace brisa
