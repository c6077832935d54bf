#pragma once
// Position, rotation and scale of a scene object relative to its parent.
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace facereel::engine {

class Transform final : public Component {
 public:
  Transform() = default;
  ~Transform() override;
  std::shared_ptr<Component> Clone() const override;

  Vector3 localPosition{0, 0, 0};
  Quaternion localRotation{};
  Vector3 localScale{1, 1, 1};

  Transform* parent() const { return parent_; }
  const std::vector<Transform*>& children() const { return children_; }
  // Re-parents keeping the local position, rotation and scale values. nullptr makes it a root.
  void SetParent(Transform* parent);
  // Makes it a root without the ancestry check, which a root needs none of: for destructors.
  void DetachFromParent() noexcept;

  Matrix4x4 localToWorldMatrix() const;

 private:
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace facereel::engine
