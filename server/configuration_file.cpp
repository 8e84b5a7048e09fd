// TConfiguration's file: the body image, the version gates of older files, and the safe
// replacement of the file on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/base/locale_compare.h"
#include "engine/base/path_routines.h"
#include "engine/base/sortable_keys.h"
#include "engine/storage/engine_compression.h"
#include "engine/storage/stored_layout.h"
#include "platform/rtl/string_utils.h"
#include "server/config_image.h"
#include "server/configuration.h"

namespace qdb {

namespace {

// The versions at which the body's layout changed, in the file's scale: 4.09 is stored as 40900.
// LoadBodyImage compares the stored number with these to decide which fields to expect.
constexpr int64_t kVersion400 = 40000;
constexpr int64_t kVersion404 = 40400;
constexpr int64_t kVersion409 = 40900;
constexpr int64_t kVersion422 = 42200;
constexpr int64_t kVersion423 = 42300;
constexpr size_t kVersionSize = 8;
constexpr uint8_t kCompressionLevel = 9;
// A configuration is a few kilobytes; these bound what a damaged file can make us allocate.
constexpr int64_t kMaxFileSize = int64_t{64} << 20;
// It also keeps the int32_t casts around Compress and Decompress exact: 256 MiB is 268,435,456,
// well below the int32_t limit.
constexpr int64_t kMaxBodySize = int64_t{256} << 20;

// The seeds with which files older than 4.00 scramble their texts.
constexpr uint8_t kOldTextSeedUp = 0x3B;
constexpr uint8_t kOldTextSeedDown = 0xC5;

// ReadFromFile logs this one text for every read failure, since a wrong key has no check of its
// own: it shows only when unpacking or parsing the body raises.
constexpr const char* kCorruptFileText =
    "Configuration file corrupted or invalid, or read with another configuration password";
constexpr const char* kSaveFailedText = "Server could not save configuration file to disk - ";

// Reads texts in the form of the file's version.
class TBodyReader {
 public:
  TBodyReader(std::span<const uint8_t> image, bool old) : reader_(image), old_(old) {}

  // Numbers are read through the same reader as texts, so both advance one position and the calls
  // must follow the file's order exactly.
  TConfigImageReader& Image() { return reader_; }
  std::string Text() {
    // Older texts are unscrambled in place, so their length stays as the file gave it.
    if (!old_) return reader_.ReadString();
    std::string text = reader_.ReadShortString();
    ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()),
                   kOldTextSeedUp, kOldTextSeedDown);
    return text;
  }
  // The fewest bytes a text can take, its length field alone: one byte for a short string, four
  // for an int32 length. Callers build the smallest entry size for ReadCount from it.
  size_t TextBytes() const { return old_ ? 1 : 4; }
  std::vector<std::string> TextList() {
    std::vector<std::string> list;
    const int32_t count = reader_.ReadCount(TextBytes());
    for (int32_t i = 0; i < count; ++i) list.push_back(Text());
    return list;
  }

 private:
  TConfigImageReader reader_;
  bool old_;
};

// Must mirror ReadGrants with 4-byte rights; databases and procedures share this layout.
void WriteGrants(TConfigImageWriter& writer, const TConfigGrants& grants) {
  writer.WriteCount(grants.AuthorizedUsers.size());
  for (const auto& [pattern, grant] : grants.AuthorizedUsers) {
    writer.WriteString(pattern);
    writer.WriteUInt32(grant->Rights);
  }
}

// The smallest grant is an empty pattern with its rights: 1 + 1 = 2 bytes in files older than
// 4.00, 4 + 4 = 8 bytes since.
void ReadGrants(TBodyReader& body, TConfigGrants& grants, bool byteRights) {
  const size_t rightsBytes = byteRights ? 1 : 4;
  const int32_t count = body.Image().ReadCount(body.TextBytes() + rightsBytes);
  for (int32_t i = 0; i < count; ++i) {
    // Pattern and rights are read in separate statements because the order in which a call's
    // arguments are evaluated is not fixed, and the pattern comes first in the file.
    std::string pattern = body.Text();
    const uint32_t rights = byteRights ? body.Image().ReadByte() : body.Image().ReadUInt32();
    grants.AuthorizedUsers.emplace(std::move(pattern),
                                   std::make_unique<TConfigGrant>(TConfigGrant{rights}));
  }
}

// Reads errno at the moment of the call, so it has to run before any cleanup, such as unlink, that
// may set errno again.
std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  if (error) throw Exception(fileName + ": " + error.message());
  // The lower bound guarantees the 8 version bytes that ReadFromFile takes without a further
  // check; the upper one is tested before the buffer is allocated.
  if (size < kVersionSize || size > static_cast<uintmax_t>(kMaxFileSize)) {
    throw Exception("Configuration file of a size no configuration has");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(fileName, std::ios::binary);
  // A file that shrank after its size was taken makes this read fail, instead of leaving zeros at
  // the end of the buffer.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw Exception(fileName + ": cannot be read");
  }
  return bytes;
}

// Writes the bytes into a new file, flushes them to the disk and renames the file over `target`:
// until the rename, the old file stays as it was.
void ReplaceFile(const std::string& target, const std::vector<uint8_t>& bytes) {
  // The temporary file lies in the target's own folder and so on the same file system, which
  // rename needs to replace the target in one step.
  const std::string temporary = target + ".tmp";
  // The file holds the users' passwords: its owner alone reads it, also when a temporary file
  // of an earlier attempt was left with wider rights.
  const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (handle < 0) throw Exception(ErrnoText(temporary));
  // Closes the handle when an exception leaves the function early; a handle of -1 means there is
  // nothing left to close.
  struct TCloser {
    int Handle;
    ~TCloser() {
      if (Handle >= 0) ::close(Handle);
    }
  } closer{handle};
  if (::fchmod(handle, S_IRUSR | S_IWUSR) != 0) throw Exception(ErrnoText(temporary));
  size_t written = 0;
  // write may take fewer bytes than asked. Of 10,000 bytes it may take 4,096; the next turn then
  // offers the remaining 5,904 from offset 4,096. An interrupted call is repeated, and a result of
  // zero counts as a failure so that the loop cannot spin forever.
  while (written < bytes.size()) {
    const ssize_t n = ::write(handle, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before unlink, which could overwrite errno.
      const std::string text = ErrnoText(temporary);
      ::unlink(temporary.c_str());
      throw Exception(text);
    }
    written += static_cast<size_t>(n);
  }
  // The flush must come before the rename, or a crash could leave the configuration's name on a
  // file whose contents had not reached the disk. close is checked too, since some file systems
  // report a write error only there.
  if (::fsync(handle) != 0 || ::close(handle) != 0) {
    closer.Handle = -1;
    const std::string text = ErrnoText(temporary);
    ::unlink(temporary.c_str());
    throw Exception(text);
  }
  // The handle is already closed here. Closing it again in the destructor could hit a descriptor
  // that another thread has since been given under the same number.
  closer.Handle = -1;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string text = ErrnoText(target);
    ::unlink(temporary.c_str());
    throw Exception(text);
  }
}

}  // namespace

std::string TConfiguration::FileNameFor(const std::string& givenName) {
  const std::string name(Trim(givenName));
  if (name.empty()) return "dbsrvr.scf";
  // The length is tested first because size() - 4 would wrap around for a shorter name and make
  // substr throw. "Main.SCF" stays as it is, while "main.cfg" becomes "main.cfg.scf".
  const bool hasExtension =
      name.size() >= 4 && SameAnsiText(std::string_view(name).substr(name.size() - 4), ".scf");
  return hasExtension ? name : name + ".scf";
}

// Writes the newest layout whatever version was loaded, which is why WriteToFile stamps
// kFileVersion. A field added here needs a higher file version and a matching gate in
// LoadBodyImage, or existing files will be misread.
std::vector<uint8_t> TConfiguration::BuildBodyImage() const {
  TLock lock(section_);
  TConfigImageWriter writer;
  for (const auto* list : {&settings_.AuthorizedAddresses, &settings_.BlockedAddresses}) {
    writer.WriteCount(list->size());
    for (const std::string& address : *list) writer.WriteString(address);
  }
  writer.WriteBool(settings_.DenyLogins);
  writer.WriteWord(settings_.MaxConnections);
  writer.WriteWord(settings_.Timeout);
  writer.WriteWord(settings_.DeadSessionInterval);
  writer.WriteWord(settings_.DeadSessionExpires);
  writer.WriteWord(settings_.MaxDeadSessions);
  writer.WriteString(settings_.TemporaryDirectory);
  writer.WriteCount(users_.size());
  for (const auto& [name, user] : users_) {
    writer.WriteString(name);
    writer.WriteString(user->FullName);
    writer.WriteString(user->Password);
    writer.WriteString(user->Description);
    writer.WriteBool(user->Administrator);
    writer.WriteWord(user->MaxConnections);
  }
  writer.WriteCount(databases_.size());
  for (const auto& [name, database] : databases_) {
    writer.WriteString(name);
    writer.WriteString(database->Description);
    writer.WriteString(database->Path);
    WriteGrants(writer, database->Grants);
  }
  writer.WriteCount(procedures_.size());
  for (const auto& [name, procedure] : procedures_) {
    writer.WriteString(name);
    writer.WriteString(procedure->Description);
    WriteGrants(writer, procedure->Grants);
  }
  writer.WriteCount(events_.size());
  for (const auto& [name, event] : events_) {
    const TEventTimetable& t = event->Timetable;
    writer.WriteString(name);
    writer.WriteString(t.Description);
    writer.WriteByte(t.RunType);
    writer.WriteDouble(t.StartDate);
    writer.WriteDouble(t.EndDate);
    writer.WriteDouble(t.StartTime);
    writer.WriteDouble(t.EndTime);
    // The interval's field is 4 bytes wide; its last two repeat the first two day flags.
    writer.WriteWord(t.Interval);
    writer.WriteBool(t.Days[0]);
    writer.WriteBool(t.Days[1]);
    for (bool day : t.Days) writer.WriteBool(day);
    writer.WriteByte(t.DayOfMonth);
    writer.WriteByte(t.DayOfWeek);
    for (bool month : t.Months) writer.WriteBool(month);
    writer.WriteDouble(event->LastRun);
  }
  return writer.Bytes();
}

// Parses everything into local objects and takes them over only at the end, so an image that
// raises halfway leaves the current contents untouched. It neither marks the configuration dirty
// nor writes the file.
void TConfiguration::LoadBodyImage(int64_t version, std::span<const uint8_t> image) {
  TLock lock(section_);
  const bool old = version < kVersion400;
  TBodyReader body(image, old);
  TConfigImageReader& in = body.Image();
  TServerSettings settings;
  TConfigList<TConfigUser> users;
  TConfigList<TConfigDatabase> databases;
  TConfigList<TConfigProcedure> procedures;
  TConfigList<TConfigEvent> events;

  settings.AuthorizedAddresses = body.TextList();
  settings.BlockedAddresses = body.TextList();
  settings.DenyLogins = in.ReadBool();
  settings.MaxConnections = in.ReadWord();
  settings.Timeout = in.ReadWord();
  settings.DeadSessionInterval = in.ReadWord();
  settings.DeadSessionExpires = in.ReadWord();
  settings.MaxDeadSessions = in.ReadWord();
  settings.TemporaryDirectory = body.Text();

  // Users from a file without this field keep the limit that a new TConfigUser starts with.
  const bool userLimit = version >= kVersion409;
  // Each count is checked against the smallest entry it can have.
  const int32_t userCount = in.ReadCount(4 * body.TextBytes() + 1 + (userLimit ? 2 : 0));
  for (int32_t i = 0; i < userCount; ++i) {
    std::string name = body.Text();
    auto user = std::make_unique<TConfigUser>();
    user->FullName = body.Text();
    user->Password = body.Text();
    user->Description = body.Text();
    user->Administrator = in.ReadBool();
    if (userLimit) user->MaxConnections = in.ReadWord();
    users.emplace(std::move(name), std::move(user));
  }

  const bool databaseDescription = version >= kVersion422;
  // At least 16 bytes from 4.22, 12 from 4.00 and 6 before. The final 4 is the count of the grant
  // list, present even when the list is empty.
  const int32_t databaseCount = in.ReadCount((databaseDescription ? 3 : 2) * body.TextBytes() + 4);
  for (int32_t i = 0; i < databaseCount; ++i) {
    std::string name = body.Text();
    auto database = std::make_unique<TConfigDatabase>();
    if (databaseDescription) database->Description = body.Text();
    database->Path = body.Text();
    ReadGrants(body, database->Grants, old);
    databases.emplace(std::move(name), std::move(database));
  }

  // The comparison is strict because 4.04 itself (40400) has no procedure list; the other gates
  // name the first version that has the field.
  if (!old && version > kVersion404) {
    const bool procedureDescription = version >= kVersion423;
    // The smallest procedure takes 12 bytes with a description and 8 without, grant count
    // included. Texts are 4 bytes at least here, as this branch excludes the old form.
    const int32_t procedureCount = in.ReadCount((procedureDescription ? 2 : 1) * 4 + 4);
    for (int32_t i = 0; i < procedureCount; ++i) {
      std::string name = body.Text();
      auto procedure = std::make_unique<TConfigProcedure>();
      if (procedureDescription) procedure->Description = body.Text();
      ReadGrants(body, procedure->Grants, false);
      procedures.emplace(std::move(name), std::move(procedure));
    }
  }

  // Bodies older than 4.00 end after the databases, so their event list stays empty.
  if (!old) {
    // The fixed fields in file order: run type, four dates and times, interval with its two extra
    // bytes, day flags, day of month, day of week, month flags and last run. That is 66 bytes, or
    // 74 with two empty texts.
    constexpr size_t kEventFixedBytes = 1 + 4 * 8 + 4 + 7 + 1 + 1 + 12 + 8;
    const int32_t eventCount = in.ReadCount(2 * 4 + kEventFixedBytes);
    for (int32_t i = 0; i < eventCount; ++i) {
      std::string name = body.Text();
      auto event = std::make_unique<TConfigEvent>();
      TEventTimetable& t = event->Timetable;
      t.Description = body.Text();
      t.RunType = static_cast<TEventRunType>(in.ReadByte());
      t.StartDate = in.ReadDouble();
      t.EndDate = in.ReadDouble();
      t.StartTime = in.ReadDouble();
      t.EndTime = in.ReadDouble();
      t.Interval = in.ReadWord();
      // Passes over the repeated day flags; all seven are read from their own field next.
      in.Skip(2);
      for (bool& day : t.Days) day = in.ReadBool();
      t.DayOfMonth = in.ReadByte();
      t.DayOfWeek = in.ReadByte();
      for (bool& month : t.Months) month = in.ReadBool();
      event->LastRun = in.ReadDouble();
      events.emplace(std::move(name), std::move(event));
    }
  }

  // Nothing from here on reads the image, so settings and lists change together under the lock.
  settings_ = std::move(settings);
  users_ = std::move(users);
  databases_ = std::move(databases);
  procedures_ = std::move(procedures);
  events_ = std::move(events);
}

void TConfiguration::ReadFromFile() {
  TLock lock(section_);
  std::error_code error;
  // The three flags describe the latest read only, so a second read must not inherit them from the
  // first.
  usedDefaults_ = false;
  fileUnreadable_ = false;
  onlyBackupFound_ = false;
  if (fileName_.empty() || !std::filesystem::exists(fileName_, error)) {
    SetDefault();
    usedDefaults_ = true;
    // A backup that is a link to a missing file (a disk not mounted yet) is a backup all the
    // same: starting anew beside it would lose the users and databases it leads to.
    onlyBackupFound_ =
        !fileName_.empty() && std::filesystem::symlink_status(BackupFileName(), error).type() !=
                                  std::filesystem::file_type::not_found;
  } else {
    try {
      const std::vector<uint8_t> file = ReadWholeFile(fileName_);
      const int64_t version = GetInt64LE(file.data());
      std::span<const uint8_t> rest(file.data() + kVersionSize, file.size() - kVersionSize);
      // The version is in clear, so the form of the rest is known before anything is deciphered.
      // From 4.00 on, the steps of WriteToFile are undone in reverse: decipher first, then
      // decompress.
      if (version < kVersion400) {
        LoadBodyImage(version, rest);
      } else {
        std::vector<uint8_t> packed(rest.begin(), rest.end());
        key_->Decrypt(packed.data(), static_cast<int64_t>(packed.size()));
        const std::vector<uint8_t> image =
            Decompress(packed.data(), static_cast<int32_t>(packed.size()), kMaxBodySize);
        LoadBodyImage(version, image);
      }
    } catch (const std::exception&) {
      Log(kCorruptFileText);
      // The defaults are set explicitly because the failed load left the previous contents in
      // place.
      SetDefault();
      usedDefaults_ = true;
      fileUnreadable_ = true;
    }
  }
  // Clearing the flag keeps a WriteToFile that directly follows from writing: the defaults do not
  // replace an unreadable file, and an older file keeps its format until something changes.
  isDirty_ = false;
}

bool TConfiguration::UsedDefaults() const {
  TLock lock(section_);
  return usedDefaults_;
}

bool TConfiguration::FileUnreadable() const {
  TLock lock(section_);
  return fileUnreadable_;
}

bool TConfiguration::OnlyBackupFound() const {
  TLock lock(section_);
  return onlyBackupFound_;
}

// ReadFromFile and WriteToFile call this while holding the lock, so it relies on the lock being
// re-entrant.
std::string TConfiguration::BackupFileName() const {
  TLock lock(section_);
  return ForceFileExt(fileName_, ".scf", ".scb");
}

void TConfiguration::WriteToFile() {
  TLock lock(section_);
  // A configuration without a file name lives in memory only.
  if (!isDirty_ || fileName_.empty()) return;
  try {
    // The uncompressed image lives only inside the lambda and is freed before the file is
    // assembled.
    std::vector<uint8_t> packed = [this] {
      const std::vector<uint8_t> image = BuildBodyImage();
      if (image.size() > static_cast<size_t>(kMaxBodySize))
        throw Exception("Configuration too large");
      return Compress(image.data(), static_cast<int32_t>(image.size()), kCompressionLevel);
    }();
    // Enciphering works in place and keeps the length. It comes before the version is put in
    // front, so those 8 bytes stay readable without the key.
    key_->Encrypt(packed.data(), static_cast<int64_t>(packed.size()));
    std::vector<uint8_t> file(kVersionSize);
    PutInt64LE(file.data(), kFileVersion);
    file.insert(file.end(), packed.begin(), packed.end());

    std::error_code error;
    // On a first save there is no file to copy. Otherwise a backup that fails raises here and ends
    // the save before the current file is touched.
    if (std::filesystem::exists(fileName_, error)) {
      const std::string backup = BackupFileName();
      std::filesystem::copy_file(fileName_, backup,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(backup, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    ReplaceFile(fileName_, file);
    // Reached only once the new file is in place. After a failure the flag stays set, and the next
    // call builds and writes everything again.
    isDirty_ = false;
  } catch (const std::exception& e) {
    // The platform's exceptions carry their text in Message(), others in what(). Nothing is raised
    // to the caller, who can tell a failed save only by IsDirty.
    const auto* plain = dynamic_cast<const Exception*>(&e);
    Log(kSaveFailedText + (plain != nullptr ? plain->Message() : std::string(e.what())));
  }
}

}  // namespace qdb
