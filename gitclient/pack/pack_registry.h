// Whatever reads objects from the packs under objects/pack and must learn of
// each pack as soon as it is installed there (the object store does).
#pragma once

#include <string>

namespace gitclient {

class PackRegistry {
 public:
  // Makes a pack just installed under objects/pack visible (its path ends in ".pack").
  virtual void add_pack(const std::string& pack_path) = 0;

 protected:
  ~PackRegistry() = default;
};

}  // namespace gitclient
