// Installation state of the outside ml-sharp tool, as the side panel shows it
// (the application's view of the setup runs in app/sharp_jobs.h).
#pragma once
#include <string>

namespace qorm {

struct SetupState {
  enum class Kind { NotInstalled, Installing, Ready, Failed };
  Kind kind = Kind::NotInstalled;
  std::string text;  // Installing: latest progress line; Failed: the error message

  static SetupState not_installed() { return {Kind::NotInstalled, {}}; }
  static SetupState installing(std::string progress) { return {Kind::Installing, std::move(progress)}; }
  static SetupState ready() { return {Kind::Ready, {}}; }
  static SetupState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool operator==(const SetupState&) const = default;
};

}  // namespace qorm
