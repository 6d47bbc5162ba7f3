#include "front/directory_outputs.h"

#include "platform/file_system.h"
#include "platform/quoting.h"

#include <map>
#include <set>
#include <utility>

namespace {

using Identity = std::pair<unsigned long long, unsigned long long>;

std::string BaseName(std::string file) {
  while (file.size() > 1 && file.back() == '/')
    file.pop_back();
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Why the task may not write its output, if it may not; its own names
// never lead through a link.
std::string Refusal(const FileTask &task, const FileFacts &output,
                    const std::string &first,
                    const std::set<Identity> &inputs) {
  std::string shown = "output " + QuotedName(task.output);
  if (task.input.empty())
    return "invalid zero-length file name";
  if (!first.empty())
    return shown + " is already written from " + QuotedName(first);
  if (output.link)
    return shown + " is a symbolic link; not replaced";
  if (output.exists && inputs.count({output.device, output.inode}) != 0)
    return shown + " would replace an input";
  return "";
}

} // namespace

std::string OutputNameFor(const std::string &file, const std::string &dir) {
  std::string name = BaseName(file);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  return (dir.ends_with('/') ? dir : dir + "/") + name + ".txt";
}

std::vector<FileTask>
PlanDirectoryOutputs(const std::vector<std::string> &files,
                     const std::string &dir, bool noClobber) {
  if (!IsDirectory(dir))
    CreateDirectories(dir);
  std::vector<FileTask> tasks(files.size());
  std::set<Identity> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileFacts facts = FactsOf(files[i]);
    tasks[i].input = files[i];
    tasks[i].bytes = facts.size;
    if (facts.exists)
      inputs.insert({facts.device, facts.inode});
  }
  std::map<std::string, std::string> firstOfOutput;
  for (FileTask &task : tasks) {
    task.output = OutputNameFor(task.input, dir);
    std::string &first = firstOfOutput[task.output];
    FileFacts output = FactsOf(task.output, false);
    task.refusal = Refusal(task, output, first, inputs);
    task.skipped = task.refusal.empty() && noClobber && output.regular;
    if (first.empty() && task.refusal.empty())
      first = task.input;
  }
  return tasks;
}
