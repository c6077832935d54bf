/*
 * Maintains the transform tree through raw pointers in both directions, so a change of parent must
 * update both ends.
 */
#include "engine/scene/transform.h"

#include <algorithm>

#include "engine/core/errors.h"

namespace facereel::engine {

Transform::~Transform() {
  if (parent_) std::erase(parent_->children_, this);
  // Children outlive this link as roots instead of keeping a pointer to a destroyed parent.
  for (auto* child : children_) child->parent_ = nullptr;
}

std::shared_ptr<Component> Transform::Clone() const {
  auto copy = std::make_shared<Transform>();
  copy->localPosition = localPosition;
  copy->localRotation = localRotation;
  copy->localScale = localScale;
  return copy;
}

void Transform::SetParent(Transform* parent) {
  // The walk starts at the new parent itself and ends before anything changes, so a refused call
  // leaves the tree as it was.
  for (auto* p = parent; p; p = p->parent_)
    if (p == this) throw ArgumentException("A transform cannot be its own ancestor.", "parent");
  DetachFromParent();
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
}

void Transform::DetachFromParent() noexcept {
  if (parent_) std::erase(parent_->children_, this);
  parent_ = nullptr;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  // Nothing is cached: each call multiplies its way up to the root.
  const Matrix4x4 local = Matrix4x4::TRS(localPosition, localRotation, localScale);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

}  // namespace facereel::engine
