/*
 * Carries out a parsed RegCommand against the registry. RunCommand dispatches to Query, Add or
 * Delete, and each of them opens the key named by root and subKey. Every failure becomes one
 * "ERROR:" line on err and exit code 1; success writes to out and returns 0. ReadValue, ReadValues
 * and SubKeyNames wrap the registry's query and enumeration calls, and they are shared by Query,
 * the recursive PrintTree and the bottom-up DeleteTree.
 */
#include "tools/freshreg/reg_operations.h"

#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "tools/freshreg/value_text.h"

namespace freshreg {
namespace {

using namespace platform;

// One value as read: name, type code and raw bytes; FormatValueData turns the bytes into text by
// type.
struct Value {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Codes without a sentence of their own are reported with their number.
std::string ErrorText(int32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_BAD_PATHNAME:
      return "The specified path is invalid.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_BADKEY:
      return "The configuration registry key is invalid.";
    default:
      return "The registry call failed with code " + std::to_string(code) + ".";
  }
}

int Fail(std::ostream& err, const std::string& message) {
  err << "ERROR: " << message << "\n";
  return 1;
}

int Fail(std::ostream& err, int32_t code) { return Fail(err, ErrorText(code)); }

// An empty name is the key's default value.
std::string DisplayName(const std::string& name) { return name.empty() ? "(Default)" : name; }

void PrintValue(std::ostream& out, const Value& value) {
  out << "    " << DisplayName(value.name) << "    " << TypeName(value.type) << "    "
      << FormatValueData(value.type, value.data) << "\n";
}

// Starting with ERROR_MORE_DATA forces at least one pass. For a 12-byte value, pass one reads with
// a null buffer and only learns size 12; a zero-byte buffer is smaller, so the loop goes again.
// Pass two resizes to 12 and reads the data. A value with no data finishes after one pass.
int32_t ReadValue(HKEY key, const std::string& name, Value* value) {
  uint32_t size = 0;
  int32_t result = ERROR_MORE_DATA;
  // The value may grow between the two reads; then read again.
  while (result == ERROR_MORE_DATA) {
    value->data.resize(size);
    result = RegQueryValueEx(key, name.c_str(), nullptr, &value->type,
                             size ? value->data.data() : nullptr, &size);
    if (result == ERROR_SUCCESS && value->data.size() < size) result = ERROR_MORE_DATA;
  }
  // This shrinks the buffer when the final read reported fewer bytes than it held.
  value->data.resize(size);
  value->name = name;
  return result;
}

// All names are listed first and read afterwards, so enumeration by index finishes before any
// value is queried. The first failure is returned at once, and values may already hold some
// entries by then.
int32_t ReadValues(HKEY key, std::vector<Value>* values) {
  std::vector<std::string> names;
  for (uint32_t index = 0;; ++index) {
    char name[16384];
    uint32_t nameSize = sizeof(name);
    const int32_t result =
        RegEnumValue(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) return result;
    // The string is built from the length the call returned, not from a terminating NUL.
    names.emplace_back(name, nameSize);
  }
  for (const std::string& name : names) {
    Value value;
    const int32_t result = ReadValue(key, name, &value);
    if (result != ERROR_SUCCESS) return result;
    values->push_back(std::move(value));
  }
  return ERROR_SUCCESS;
}

// Names are appended to *names, and the end of the enumeration counts as success.
int32_t SubKeyNames(HKEY key, std::vector<std::string>* names) {
  for (uint32_t index = 0;; ++index) {
    char name[256];
    uint32_t nameSize = sizeof(name);
    const int32_t result =
        RegEnumKeyEx(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    names->emplace_back(name, nameSize);
  }
}

// Prints a key with its values, then its sub-keys the same way (/s). With /v, only keys
// that hold the value are printed, and `matches` counts them.
int32_t PrintTree(HKEY key, const std::string& path, const RegCommand& command, std::ostream& out,
                  int* matches) {
  // A failure to read this key's values aborts before anything is printed for the key.
  std::vector<Value> values;
  int32_t result = ReadValues(key, &values);
  if (result != ERROR_SUCCESS) return result;
  if (command.valueName) {
    // The name is matched ignoring case, so "/v path" finds "Path".
    std::erase_if(values,
                  [&](const Value& v) { return !EqualsIgnoreCase(v.name, *command.valueName); });
  }
  // Under /v, a key without the value is not printed, but its sub-keys are still searched.
  if (!command.valueName || !values.empty()) {
    out << path << "\n";
    for (const Value& value : values) PrintValue(out, value);
    out << "\n";
    *matches += static_cast<int>(values.size());
  }
  std::vector<std::string> children;
  result = SubKeyNames(key, &children);
  for (const std::string& child : children) {
    // Checking at the top of the loop means a SubKeyNames failure, or any failing child, stops the
    // walk; that code is what gets returned.
    if (result != ERROR_SUCCESS) break;
    RegistryKey sub;
    result = sub.Open(key, child);
    if (result == ERROR_SUCCESS)
      result = PrintTree(sub.Get(), path + "\\" + child, command, out, matches);
  }
  return result;
}

// Prints one of three shapes: the tree (/s), a single value (/v or /ve), or the key's values
// followed by the full paths of its direct sub-keys.
int Query(const RegCommand& command, std::ostream& out, std::ostream& err) {
  RegistryKey key;
  int32_t result = key.Open(command.root, command.subKey);
  if (result != ERROR_SUCCESS) return Fail(err, result);
  out << "\n";
  if (command.recursive) {
    int matches = 0;
    result = PrintTree(key.Get(), command.KeyPath(), command, out, &matches);
    if (result != ERROR_SUCCESS) return Fail(err, result);
    // /ve also sets valueName, so the summary then counts default values.
    if (command.valueName) out << "End of search: " << matches << " match(es) found.\n";
    return 0;
  }
  if (command.valueName) {
    Value value;
    result = ReadValue(key.Get(), *command.valueName, &value);
    if (result != ERROR_SUCCESS) return Fail(err, result);
    out << command.KeyPath() << "\n";
    PrintValue(out, value);
    out << "\n";
    return 0;
  }
  std::vector<Value> values;
  std::vector<std::string> children;
  result = ReadValues(key.Get(), &values);
  // Sub-keys are listed only when the values were read without error.
  if (result == ERROR_SUCCESS) result = SubKeyNames(key.Get(), &children);
  if (result != ERROR_SUCCESS) return Fail(err, result);
  out << command.KeyPath() << "\n";
  for (const Value& value : values) PrintValue(out, value);
  out << "\n";
  for (const std::string& child : children) out << command.KeyPath() << "\\" << child << "\n";
  return 0;
}

int Add(const RegCommand& command, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> data;
  std::string message;
  // The data is encoded before any key is touched, so a bad /t and /d pair creates nothing.
  if (!EncodeValueData(command.type, command.data ? &*command.data : nullptr, &data, &message)) {
    return Fail(err, message);
  }
  if (command.subKey.empty()) return Fail(err, "A key below the root is needed.");
  RegistryKey key;
  // Create opens the key or makes it, with any missing parents. Without /v or /ve, only the key is
  // made.
  int32_t result = key.Create(command.root, command.subKey, KEY_READ | KEY_WRITE);
  if (result != ERROR_SUCCESS) return Fail(err, result);
  if (command.valueName) {
    const std::string& name = *command.valueName;
    // A query with no buffers only checks whether the value exists; without /f an existing value
    // is refused, and it is left unchanged.
    if (!command.force && RegQueryValueEx(key.Get(), name.c_str(), nullptr, nullptr, nullptr,
                                          nullptr) == ERROR_SUCCESS) {
      return Fail(err, "The value " + DisplayName(name) +
                           " exists. freshreg does not ask: add /f to overwrite it.");
    }
    result = RegSetValueEx(key.Get(), name.c_str(), 0, command.type, data.data(),
                           static_cast<uint32_t>(data.size()));
    if (result != ERROR_SUCCESS) return Fail(err, result);
  }
  out << "The operation completed successfully.\n";
  return 0;
}

// Deletes a key with everything below it, deepest keys first.
int32_t DeleteTree(HKEY parent, const std::string& name) {
  RegistryKey key;
  int32_t result = key.Open(parent, name, KEY_READ);
  std::vector<std::string> children;
  if (result == ERROR_SUCCESS) result = SubKeyNames(key.Get(), &children);
  for (const std::string& child : children) {
    if (result != ERROR_SUCCESS) break;
    result = DeleteTree(key.Get(), child);
  }
  return result == ERROR_SUCCESS ? RegDeleteKey(parent, name.c_str()) : result;
}

int Delete(const RegCommand& command, std::ostream& out, std::ostream& err) {
  if (command.subKey.empty()) return Fail(err, "A root key cannot be deleted.");
  RegistryKey key;
  // The key, and a named value, must exist before /f is checked, so a wrong name is reported even
  // without /f.
  int32_t result = key.Open(command.root, command.subKey, KEY_READ | KEY_SET_VALUE);
  if (result != ERROR_SUCCESS) return Fail(err, result);
  if (command.valueName) {
    result =
        RegQueryValueEx(key.Get(), command.valueName->c_str(), nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) return Fail(err, result);
  }
  if (!command.force) return Fail(err, "freshreg does not ask: add /f to delete.");
  if (command.valueName) {
    result = RegDeleteValue(key.Get(), command.valueName->c_str());
  } else if (command.allValues) {
    std::vector<Value> values;
    result = ReadValues(key.Get(), &values);
    for (const Value& value : values) {
      // After the first failure, the remaining values are skipped and the error is kept.
      if (result == ERROR_SUCCESS) result = RegDeleteValue(key.Get(), value.name.c_str());
    }
  } else {
    // The handle is closed first, so this function holds none open on the key it deletes.
    key.Close();
    result = DeleteTree(command.root, command.subKey);
  }
  if (result != ERROR_SUCCESS) return Fail(err, result);
  out << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

int RunCommand(const RegCommand& command, std::ostream& out, std::ostream& err) {
  switch (command.operation) {
    case Operation::kQuery:
      return Query(command, out, err);
    case Operation::kAdd:
      return Add(command, out, err);
    case Operation::kDelete:
      return Delete(command, out, err);
  }
  // Reached only by an operation outside the three cases.
  return 1;
}

}  // namespace freshreg
