#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/ui/builtin_hosts.h"
#include "platform/ui/json_lines.h"

namespace platform {
namespace {

// A box or dialog reduced to what a script line is checked against.
struct Prompt {
  std::vector<int32_t> buttons;  // the answers allowed
  int32_t defaultButton = IDOK;
  std::vector<std::string> texts;  // where "expect" looks
  std::vector<std::pair<std::string, std::string>> fields;
};

struct Answer {
  int32_t button = 0;
  std::map<std::string, std::string> fields;
  bool scripted = false;
  size_t scriptLine = 0;  // 1-based line of the script used up; 0 when none was
  std::string mismatch;
};

struct ScriptLine {
  size_t number = 0;  // 1-based
  std::string text;
};

// The answer line at `index` (0-based, blank lines not counted), when the script has one.
std::optional<ScriptLine> FindAnswerLine(const std::string& script, size_t index) {
  std::istringstream lines(script);
  std::string text;
  size_t number = 0;
  while (std::getline(lines, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    if (index-- == 0) return ScriptLine{number, text};
  }
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The position file of a script: named by a hash (FNV-1a, stable across builds and
// processes) of the script's absolute path, so every process of the root finds the same one.
std::string PositionPath(const std::string& scriptPath) {
  std::string key = scriptPath;
  if (char* absolute = ::realpath(scriptPath.c_str(), nullptr)) {
    key = absolute;
    std::free(absolute);
  }
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "ui-script-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return LogsDirectory() + "/" + name + ".position";
}

// Holds the exclusive flock of a script's position file while an answer is taken.
class PositionLock {
 public:
  explicit PositionLock(const std::string& path)
      : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(m_fd);
        m_fd = -1;
        return;
      }
    }
  }
  ~PositionLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  PositionLock(const PositionLock&) = delete;
  PositionLock& operator=(const PositionLock&) = delete;

  bool Locked() const { return m_fd >= 0; }

  // The number of answer lines used up; 0 for a new or unreadable file.
  size_t Read() const {
    char text[32];
    const ssize_t length = ::pread(m_fd, text, sizeof text, 0);
    size_t position = 0;
    if (length > 0) std::from_chars(text, text + length, position);
    return position;
  }

  // One write of a fixed width, so the file never holds a shortened number.
  void Write(size_t position) {
    std::string text = std::to_string(position);
    text.insert(0, 20 - std::min<size_t>(text.size(), 20), '0');
    text += '\n';
    if (::pwrite(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      static const char kNote[] = "UI script: cannot advance the script position\n";
      (void)!::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    }
  }

 private:
  int m_fd = -1;
};

// Appends one line to ui.log with a single write, so lines of several processes never mix.
void AppendToLog(const std::string& line) {
  const std::string path = LogsDirectory() + "/ui.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const bool written =
      fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    const std::string note = "UI script: cannot write " + path + "\n";
    (void)!::write(STDERR_FILENO, note.data(), note.size());
  }
}

// Checks one parsed script line against the prompt. Fills `answer` and returns "" when the
// line answers it; otherwise returns the fault and leaves `answer` alone.
std::string CheckAnswerLine(const Prompt& prompt, const JsonValue& line, Answer* answer) {
  if (line.kind != JsonValue::Kind::kObject) return "the line is not a JSON object";
  if (const JsonValue* expect = line.Find("expect")) {
    if (expect->kind != JsonValue::Kind::kString) return "\"expect\" is not a string";
    const bool found = std::any_of(prompt.texts.begin(), prompt.texts.end(), [&](auto& text) {
      return text.find(expect->text) != std::string::npos;
    });
    if (!found) return "the text does not contain \"" + expect->text + "\"";
  }
  const JsonValue* button = line.Find("answer");
  if (!button) button = line.Find("button");
  if (!button) return "no \"answer\" or \"button\"";
  const std::optional<int32_t> id = button->AsInt32();
  if (!id || std::find(prompt.buttons.begin(), prompt.buttons.end(), *id) == prompt.buttons.end()) {
    return "the answer is not one of the buttons";
  }
  std::map<std::string, std::string> fields(prompt.fields.begin(), prompt.fields.end());
  if (const JsonValue* given = line.Find("fields")) {
    if (given->kind != JsonValue::Kind::kObject) return "\"fields\" is not an object";
    for (size_t i = 0; i < given->items.size(); ++i) {
      const std::string& name = given->memberNames[i];
      if (fields.count(name) == 0) return "no field \"" + name + "\"";
      if (given->items[i].kind != JsonValue::Kind::kString) {
        return "field \"" + name + "\" is not a string";
      }
      fields[name] = given->items[i].text;
    }
  }
  answer->button = *id;
  answer->fields = std::move(fields);
  answer->scripted = true;
  return "";
}

// Answers from the answer line at `position` of the script, when there is one.
void TakeScriptLine(const std::string& scriptPath, size_t position, const Prompt& prompt,
                    Answer* answer) {
  const std::optional<std::string> script = ReadWholeFile(scriptPath);
  if (!script) {
    answer->mismatch = "cannot read the script " + scriptPath;
    return;
  }
  const std::optional<ScriptLine> line = FindAnswerLine(*script, position);
  if (!line) return;  // used up: the default answers
  answer->scriptLine = line->number;
  const Result<JsonValue> parsed = ParseJson(line->text);
  answer->mismatch = parsed ? CheckAnswerLine(prompt, *parsed, answer) : parsed.error().context;
}

// Takes the next line of the script for `prompt`, logs the box with `logLine` and advances
// the position, all under the position lock, so the log follows the order of the answers.
Answer AnswerFromScript(const std::string& scriptPath, const Prompt& prompt,
                        const std::function<JsonObjectWriter(const Answer&)>& logLine) {
  Answer answer;
  answer.button = prompt.defaultButton;
  answer.fields.insert(prompt.fields.begin(), prompt.fields.end());
  EnsureDirectory(LogsDirectory());
  PositionLock lock(PositionPath(scriptPath));
  size_t position = 0;
  if (lock.Locked()) {
    position = lock.Read();
    TakeScriptLine(scriptPath, position, prompt, &answer);
  } else {
    answer.mismatch = "cannot lock the script position";
  }
  JsonObjectWriter entry = logLine(answer);
  entry.AddBool("scripted", answer.scripted);
  if (answer.scriptLine > 0) {
    entry.AddNumber("script_line", static_cast<int64_t>(answer.scriptLine));
  }
  if (!answer.mismatch.empty()) entry.AddString("mismatch", answer.mismatch);
  AppendToLog(entry.Line());
  if (answer.scriptLine > 0) lock.Write(position + 1);
  return answer;
}

const char* ButtonRowName(DialogButtonRow row) {
  return row == DialogButtonRow::kCentred ? "centred" : "right";
}

// The members every log entry starts with.
JsonObjectWriter BeginEntry(const char* kind, uint32_t ownerWindow) {
  JsonObjectWriter entry;
  entry.AddString("kind", kind)
      .AddNumber("pid", ::getpid())
      .AddString("program", UiProgramName())
      .AddNumber("owner", ownerWindow);
  return entry;
}

}  // namespace

int32_t ScriptUiHost::ShowMessageBox(const MessageBoxRequest& box) {
  Prompt prompt;
  prompt.buttons = MessageBoxButtons(box.type);
  prompt.defaultButton = MessageBoxDefaultButton(box.type);
  prompt.texts = {box.text};
  std::vector<std::string> names;
  for (int32_t button : prompt.buttons) names.push_back(MessageBoxButtonName(button));
  const Answer answer = AnswerFromScript(m_scriptPath, prompt, [&](const Answer& taken) {
    JsonObjectWriter entry = BeginEntry("messagebox", box.ownerWindow);
    entry.AddString("caption", box.caption)
        .AddString("text", box.text)
        .AddNumber("type", box.type)
        .AddString("icon", MessageBoxIconName(box.type))
        .AddStringArray("buttons", names)
        .AddNumberArray("button_ids", prompt.buttons)
        .AddNumber("default", prompt.defaultButton)
        .AddNumber("answer", taken.button);
    return entry;
  });
  return answer.button;
}

DialogResult ScriptUiHost::ShowDialog(const DialogRequest& request) {
  Prompt prompt;
  std::vector<std::string> labels;
  for (const DialogButton& button : request.buttons) {
    prompt.buttons.push_back(button.id);
    labels.push_back(button.label);
  }
  const std::vector<int32_t> shownIds = prompt.buttons;
  prompt.buttons.push_back(IDCANCEL);  // closing a dialog answers IDCANCEL
  prompt.defaultButton = request.defaultButton;
  prompt.texts.push_back(request.title);
  for (const auto& text : request.texts) prompt.texts.push_back(text.second);
  prompt.fields = request.fields;
  const Answer answer = AnswerFromScript(m_scriptPath, prompt, [&](const Answer& taken) {
    JsonObjectWriter entry = BeginEntry("dialog", request.ownerWindow);
    entry.AddNumber("id", request.id)
        .AddString("caption", request.title)
        .AddStringObject("texts", request.texts)
        .AddStringArray("buttons", labels)
        .AddNumberArray("button_ids", shownIds)
        .AddString("button_row", ButtonRowName(request.buttonRow))
        .AddNumber("default", request.defaultButton)
        .AddStringObject("fields", request.fields)
        .AddNumber("answer", taken.button)
        .AddStringObject("answer_fields", {taken.fields.begin(), taken.fields.end()});
    return entry;
  });
  return DialogResult{answer.button, answer.fields};
}

}  // namespace platform
