/*
 * Turns caller-supplied names and masks into filesystem and desktop calls. Paths are converted to
 * forward slashes as they reach the filesystem, and failures come back as false, an empty result
 * or nothing done, with only the copy routine showing a message. Listing and deletion share one
 * matcher, but listing includes hidden files while deletion passes over them. The shortcut writer
 * gets its target from the same path function that callers can query, so both agree on the name.
 */
#include "app/core/file_routines.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/core/program_folder.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/message_service.h"

namespace fs = std::filesystem;

namespace {

// Counted in bytes, not characters: ExecutaArquivo silently cuts its file name and its parameters
// here, each on its own.
constexpr size_t kShellTextLimit = 1024;

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Whether the file name matches the mask, letter case aside; "*.*" is every name.
bool MatchesMask(const std::string& name, const std::string& mask) {
  // To fnmatch "*.*" would demand a dot, so a file called README would be missed; "*" takes it as
  // well.
  const std::string pattern = mask == "*.*" ? std::string("*") : mask;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// The regular files of `folder` matching `mask`, in the order the folder lists them.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& mask,
                                       bool withHidden) {
  std::vector<std::string> names;
  std::error_code error;
  // An empty folder means the current one. A folder that cannot be opened gives an empty list, and
  // an error midway ends the walk with the names found so far.
  for (fs::directory_iterator entry(folder.empty() ? std::string(".") : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!withHidden && IsHidden(name)) continue;
    std::error_code kind;
    // Links are followed, so a link to a file counts, while one whose target is gone is left out.
    if (!entry->is_regular_file(kind) || !MatchesMask(name, mask)) continue;
    names.push_back(name);
  }
  return names;
}

void ReportError(const std::string& text) { MessageDlg(text, mtError, TMsgDlgButtons{mbOK}); }

// A value of a desktop entry's Exec line: quoted, with the characters the quotes reserve escaped.
std::string ExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

bool IsExistingFile(const std::string& fileName) {
  std::error_code error;
  return !fileName.empty() && fs::is_regular_file(Slashed(fileName), error);
}

bool IsExistingFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(Slashed(path), error);
}

int ListFolderFiles(const std::string& pathOrMask, TStringList& list) {
  std::string path = Slashed(pathOrMask);
  if (IsExistingFolder(path)) {
    if (path.back() != '/') path += '/';
    path += "*.*";
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
  list.Clear();
  for (const std::string& name : MatchingFiles(folder, mask, true)) list.Add(name);
  return list.Count();
}

std::string CopiaArquivoParaPasta(const std::string& source, const std::string& folder) {
  std::string destination = folder;
  if (!destination.empty() && destination.back() != '/' && destination.back() != '\\')
    destination += '/';
  if (!IsExistingFolder(destination)) {
    std::error_code error;
    // An empty folder name is reported as a failure too, instead of copying into the current
    // folder.
    if (destination.empty() || !fs::create_directory(Slashed(destination), error)) {
      ReportError(
          "Não foi possível criar a pasta de destino para gravar o arquivo.\rVerifique se você "
          "possui permissões para isso e tente novamente. ");
      return {};
    }
  }
  // Keeps the caller's own spelling of the folder, since only the filesystem calls receive the
  // slashed form. With an empty source this is just the folder with its separator.
  const std::string result = destination + fs::path(Slashed(source)).filename().string();
  if (source.empty() || Slashed(source) == Slashed(result)) return result;
  std::error_code error;
  // The same file reached by another spelling of its path is not copied onto itself.
  if (fs::equivalent(Slashed(source), Slashed(result), error)) return result;
  error.clear();
  // A file of the same name already in the folder is replaced without asking.
  fs::copy_file(Slashed(source), Slashed(result), fs::copy_options::overwrite_existing, error);
  if (error) {
    ReportError(
        "Não foi possível copiar o arquivo. É possível que ele já exista.\rVerifique e tente "
        "novamente. ");
    return {};
  }
  return result;
}

void MudaParaPastaPrograma() {
  if (chdir(ProgramFolder().c_str()) != 0) return;  // the folder stays as it was
}

void ApagaArquivos(const std::string& mask) {
  // Only the name part counts: deletion never leaves the program folder.
  const std::string name = fs::path(Slashed(mask)).filename().string();
  if (name.empty()) return;
  // The names are all collected before the first removal, so the folder is not changing while it
  // is being read.
  for (const std::string& file : MatchingFiles(ProgramFolder(), name, false)) {
    std::error_code error;
    // Joined without a separator, so ProgramFolder() has to end in one.
    fs::remove(ProgramFolder() + file, error);
  }
}

void ExecutaArquivo(const std::string& fileName, const std::string& parameters) {
  const std::string file = Slashed(fileName.substr(0, kShellTextLimit));
  const std::string arguments = parameters.substr(0, kShellTextLimit);
  if (file.empty()) return;
  const QString target = QString::fromStdString(file);
  // The execute permission decides: with it the file is run, without it the desktop opens it and
  // the parameters go unused.
  if (IsExistingFile(file) && access(file.c_str(), X_OK) == 0) {
    QProcess::startDetached(target, QProcess::splitCommand(QString::fromStdString(arguments)));
    return;
  }
  // "mailto:" counts only at the very start, "://" anywhere. Other names go through fromLocalFile,
  // which keeps a "#" in a file name from being read as a URL fragment.
  const QUrl url = file.find("://") != std::string::npos || file.rfind("mailto:", 0) == 0
                       ? QUrl(target)
                       : QUrl::fromLocalFile(target);
  QDesktopServices::openUrl(url);
}

std::string DesktopShortcutPath(const std::string& title) {
  const std::string desktop =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  if (desktop.empty()) return {};
  // Whatever follows the last dot of the title is lost: "Loans 2.1" gives "Loans 2.desktop".
  return desktop + "/" + fs::path(title).replace_extension(".desktop").filename().string();
}

void CriaAtalhoAreaTrabalho(const std::string& title) {
  const std::string path = DesktopShortcutPath(title);
  if (path.empty() || !IsExistingFolder(fs::path(path).parent_path().string())) return;
  std::string exec = ExecArgument(ProgramFileName());
  if (ProgramFolderGiven()) exec += " --folder " + ExecArgument(ProgramFolder());
  // Written beside the shortcut and renamed over it, so an older shortcut is replaced whole.
  const std::string work = path + ".new";
  {
    // The inner block closes the stream before the file gets its permissions and its final name.
    std::ofstream out(work, std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=" << title << "\n"
        << "Comment=" << title << "\n"
        << "Exec=" << exec << "\n"
        << "Path=" << ProgramFolder() << "\n"
        << "Terminal=false\n";
    // Stream errors persist, so this one test also catches a failed open or an earlier failed
    // write; the partial file is then removed and the old shortcut stays.
    if (!out.flush()) {
      std::error_code error;
      fs::remove(work, error);
      return;
    }
  }
  // Set before the rename, so the shortcut never appears under its final name without the execute
  // permission.
  chmod(work.c_str(), 0755);
  std::error_code error;
  fs::rename(work, path, error);
  if (error) fs::remove(work, error);
}
