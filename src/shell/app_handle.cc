/*
 * Stores and finds type-erased records in one map under one mutex, shared by every copy of the
 * handle. emplace keeps the first record of a type and answers false for later ones.
 */
#include "shell/app_handle.h"

namespace brimvale::shell {

AppHandle::AppHandle(std::shared_ptr<ShellBackend> backend)
    : backend_(std::move(backend)), records_(std::make_shared<Records>()) {}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> record) const {
  std::lock_guard lock(records_->mutex);
  return records_->by_type.emplace(type, std::move(record)).second;
}

std::shared_ptr<void> AppHandle::lookup_erased(std::type_index type) const {
  std::lock_guard lock(records_->mutex);
  const auto found = records_->by_type.find(type);
  return found == records_->by_type.end() ? nullptr : found->second;
}

}  // namespace brimvale::shell
