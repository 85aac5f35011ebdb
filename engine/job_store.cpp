/*
 * Keeps an SQLite table in step with the job list. Attach loads the stored rows into the list and
 * then observes it, and from there each insert, move, removal or change passes through Write,
 * which runs the work in a transaction. Two vectors run parallel to the list's rows and hold each
 * row's key and position, so every handler has to update them along with the list. After a failed
 * write the database stays open and CatchUp later writes the whole list; after Lose nothing more
 * is written.
 */
#include "engine/job_store.h"

#include "engine/conversion_run.h"
#include "platform/files.h"
#include "platform/sqlite_database.h"

#include <algorithm>
#include <ctime>

namespace engine {
namespace {

// 1: the jobs in the order they were added; 2: a position keeps the order a
// person gave them; 3: whether a job may replace a file at its target.
constexpr int kSchemaVersion = 3;

// A new file's table starts without a position column, which Open adds, but already has overwrite.
// Open therefore adds overwrite just to files stored as version 1 or 2; adding it twice would be
// an SQL error.
const char* kCreate = "CREATE TABLE IF NOT EXISTS jobs ("
                      " id INTEGER PRIMARY KEY,"
                      " source TEXT, target_folder TEXT, target_name TEXT,"
                      " progress TEXT, status TEXT,"
                      " resolution TEXT, quality TEXT, aspect TEXT,"
                      " ranged INTEGER, start_hours INTEGER, start_minutes INTEGER,"
                      " duration_hours INTEGER, duration_minutes INTEGER,"
                      " reason TEXT, log TEXT NOT NULL DEFAULT '',"
                      " overwrite INTEGER NOT NULL DEFAULT 0)";

// The order here is the numbering in BindJob and ReadJob: source is 1, overwrite is 15. The log is
// left out, so loading the list does not read it and rewriting a job does not erase it.
const char* kColumns = "source, target_folder, target_name, progress, status, resolution, "
                       "quality, aspect, ranged, start_hours, start_minutes, duration_hours, "
                       "duration_minutes, reason, overwrite";

// Fills parameters 1 to 15; the caller binds its own from 16 on, such as the position or the key.
void BindJob(platform::SqliteStatement& s, const Job& job) {
    s.Bind(1, job.sourcePath)
        .Bind(2, job.targetFolder)
        .Bind(3, job.targetName)
        .Bind(4, job.progress)
        .Bind(5, job.status)
        .Bind(6, job.resolution)
        .Bind(7, job.quality)
        .Bind(8, job.aspect)
        .Bind(9, job.ranged ? 1LL : 0LL)
        .Bind(10, job.startHours)
        .Bind(11, job.startMinutes)
        .Bind(12, job.durationHours)
        .Bind(13, job.durationMinutes)
        .Bind(14, job.reason)
        .Bind(15, job.overwrite ? 1LL : 0LL);
}

// Expects a select of id followed by kColumns: column 0 is the key, which the caller reads, so the
// job's columns have the same numbers as in BindJob.
Job ReadJob(const platform::SqliteStatement& s) {
    Job job;
    job.sourcePath = s.Text(1);
    job.targetFolder = s.Text(2);
    job.targetName = s.Text(3);
    job.progress = s.Text(4);
    job.status = s.Text(5);
    job.resolution = s.Text(6);
    job.quality = s.Text(7);
    job.aspect = s.Text(8);
    job.ranged = s.Int(9) != 0;
    job.startHours = static_cast<int>(s.Int(10));
    job.startMinutes = static_cast<int>(s.Int(11));
    job.durationHours = static_cast<int>(s.Int(12));
    job.durationMinutes = static_cast<int>(s.Int(13));
    job.reason = s.Text(14);
    job.overwrite = s.Int(15) != 0;
    return job;
}

} // namespace

JobStore::JobStore(const std::string& path) {
    if (path.empty()) return;
    try {
        Open(path);
    } catch (const platform::SqliteError& e) {
        // The connection has to be closed before its file is renamed or opened again.
        db_.reset();
        if (!e.Corrupt()) {
            problem_ = "无法打开任务列表 " + path + ": " + e.what() + "。本次的任务不会被保存。";
            return;
        }
        // Kept for a person to look at; never written over.
        std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr));
        platform::MoveOver(path, aside);
        // The write-ahead log and its index belong to the file just moved. Left here, they would
        // be paired with the new database of the same name.
        platform::RemoveFile(path + "-wal");
        platform::RemoveFile(path + "-shm");
        problem_ = "任务列表已损坏,已另存为 " + aside + "。";
        try {
            Open(path);
        } catch (const platform::SqliteError& again) {
            db_.reset();
            // Appended, so that the message still tells where the damaged file went.
            problem_ +=
                "无法新建任务列表: " + std::string(again.what()) + "。本次的任务不会被保存。";
        }
    }
}

// The list given to Attach must outlive the store, which takes itself off as an observer here. The
// kept statement goes before the connection it was prepared on.
JobStore::~JobStore() {
    if (jobs_) jobs_->RemoveObserver(this);
    progressUpdate_.reset();
}

void JobStore::Open(const std::string& path) {
    // SQLite can open a read-only file and fail only at the first write. Asking first turns that
    // into an opening error; 8 is SQLite's read-only code.
    if (platform::FileExists(path) && !platform::MayWriteFile(path))
        throw platform::SqliteError("attempt to write a readonly database", 8);
    db_ = std::make_unique<platform::SqliteDatabase>(path);
    long long stored = 0;
    {
        auto version = db_->Prepare("PRAGMA user_version");
        if (version.Step()) stored = version.Int(0);
    }
    // Checked before anything is written. Code 1 is SQLite's general error, not its corruption
    // code 11, which a failed quick_check gets below.
    if (stored > kSchemaVersion)
        throw platform::SqliteError("made by a newer version of this program", 1);
    {
        // A damaged file is found before any of its jobs is trusted.
        auto check = db_->Prepare("PRAGMA quick_check");
        if (check.Step() && check.Text(0) != "ok") throw platform::SqliteError(check.Text(0), 11);
    }
    db_->Exec("PRAGMA journal_mode=WAL");
    db_->Exec("PRAGMA synchronous=FULL");
    durable_ = true;
    db_->Exec(kCreate);
    // A new file gets its position column here, as a first version's does.
    if (stored < kSchemaVersion)
        platform::InTransaction(*db_, [&] {
            // A new file has user_version 0: it gets the position column, skips overwrite and is
            // stamped 3. A file at 2 gets overwrite alone. The positions start as the ids, which
            // keeps the order in which the jobs were added.
            if (stored < 2) {
                db_->Exec("ALTER TABLE jobs ADD COLUMN position INTEGER");
                db_->Exec("UPDATE jobs SET position=id");
            }
            // Earlier jobs were never asked whether to replace a file.
            if (stored == 1 || stored == 2)
                db_->Exec("ALTER TABLE jobs ADD COLUMN overwrite INTEGER NOT NULL DEFAULT 0");
            // Stamped inside the same transaction, so a failure part way leaves the old version
            // number with the old columns, and the next opening repeats the whole step.
            db_->Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        });
}

// Gives the database up for the rest of this object's life: with db_ null, Write returns at once
// and logs go to memoryLogs_. The statement is released before its connection.
void JobStore::Lose(const std::string& what) {
    problem_ = "无法保存任务列表: " + what + "。之后的更改不会被保存。";
    progressUpdate_.reset();
    db_.reset();
    if (onProblem && !reported_) {
        reported_ = true;
        onProblem(problem_);
    }
}

// Keeps the connection but marks the file as out of date, so that the next Write begins with
// CatchUp. The flag reported_ keeps repeated failures from telling the person again until a
// catch-up succeeds.
void JobStore::FallBehind(const std::string& what) {
    behind_ = true;
    progressUpdate_.reset();
    problem_ = "无法保存任务列表: " + what + "。下一次更改时会再试。";
    if (onProblem && !reported_) {
        reported_ = true;
        onProblem(problem_);
    }
}

bool JobStore::CatchUp() {
    // New keys are collected in a copy. If the transaction fails, rowIds_ still marks the jobs
    // without a row by their negative keys, and the next attempt inserts them again.
    std::vector<long long> ids = rowIds_;
    try {
        if (!durable_) {
            db_->Exec("PRAGMA synchronous=FULL");
            durable_ = true;
        }
        platform::InTransaction(*db_, [&] {
            auto update = db_->Prepare(
                "UPDATE jobs SET source=?1, target_folder=?2, target_name=?3, progress=?4, "
                "status=?5, resolution=?6, quality=?7, aspect=?8, ranged=?9, start_hours=?10, "
                "start_minutes=?11, duration_hours=?12, duration_minutes=?13, reason=?14, "
                "overwrite=?15, position=?16 WHERE id=?17");
            auto insert = db_->Prepare(
                std::string("INSERT INTO jobs (") + kColumns +
                ", position) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
            std::string kept;
            for (std::size_t r = 0; r < ids.size(); ++r) {
                const Job& job = jobs_->At(static_cast<int>(r));
                // A key above 0 has been given by the store, a negative one marks a job not
                // inserted yet. With keys 4, -1, 7 the first and third rows are updated, and the
                // second is inserted and takes its new key, say 8.
                if (ids[r] > 0) {
                    BindJob(update, job);
                    update.Bind(16, positions_[r]).Bind(17, ids[r]).Run();
                } else {
                    BindJob(insert, job);
                    insert.Bind(16, positions_[r]).Run();
                    ids[r] = db_->LastInsertId();
                }
                kept += (kept.empty() ? "" : ",") + std::to_string(ids[r]);
            }
            // Removals that were missed are made up here: with 4, 8 and 7 kept, any other row
            // goes. An empty list gives NOT IN (), which SQLite accepts and which deletes every
            // row.
            db_->Exec("DELETE FROM jobs WHERE id NOT IN (" + kept + ")");
        });
    } catch (const platform::SqliteError&) {
        return false; // told already; the next change tries again
    }
    rowIds_ = std::move(ids);
    behind_ = false;
    reported_ = false;
    problem_.clear();
    if (onRecovered) onRecovered("任务列表又能保存了。");
    return true;
}

void JobStore::Write(const std::function<void()>& work, bool durable, bool listChange) {
    // After a catch-up a list change is already in the file, and running its work too would, for
    // an insert, store the job twice. A log is not part of the list, so its work still runs.
    if (!db_) return;
    // Missed changes are caught up with the whole list, this change with them.
    if (behind_ && (!CatchUp() || listChange)) return;
    try {
        // A progress step may be lost to a power cut; a job never is.
        if (durable != durable_) {
            db_->Exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
            durable_ = durable;
        }
        platform::InTransaction(*db_, work);
    } catch (const platform::SqliteError& e) {
        FallBehind(e.what());
    }
}

// Call it once the callbacks are set: a problem met while opening could not be told from the
// constructor and is told at the end of this method.
void JobStore::Attach(JobList& jobs) {
    jobs_ = &jobs;
    std::vector<Job> loaded;
    rowIds_.clear();
    positions_.clear();
    if (db_) {
        try {
            auto select = db_->Prepare(std::string("SELECT id, ") + kColumns +
                                       ", position FROM jobs ORDER BY position, id");
            while (select.Step()) {
                rowIds_.push_back(select.Int(0));
                loaded.push_back(ReadJob(select));
                positions_.push_back(select.Int(16));
            }
        } catch (const platform::SqliteError& e) {
            // A read that fails half way drops the rows already read, so the list and both vectors
            // start empty together.
            loaded.clear();
            rowIds_.clear();
            positions_.clear();
            Lose(e.what());
        }
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        Job& job = loaded[i];
        // A pending job with progress, such as "45%", is the mark of an interrupted run. Pending
        // jobs without progress and finished ones are left alone.
        if (job.status != kStatusPending || job.progress.empty()) continue;
        // It was running when the program ended: its partial file is worthless.
        std::string partial = PartialPath(JobTargetPath(job));
        platform::RemoveFile(partial);
        platform::RemoveFile(SkipListPath(partial));
        platform::RemoveFile(SourceCopyPath(partial));
        job.progress.clear();
        long long id = rowIds_[i];
        Write([&] { db_->Prepare("UPDATE jobs SET progress='' WHERE id=?1").Bind(1, id).Run(); },
              true);
    }
    // Loaded before the store observes the list, so the jobs just read are not taken for changes.
    // Being the first observer puts the store ahead of the others when a change is announced.
    jobs.Load(std::move(loaded));
    jobs.AddFirstObserver(this);
    if (!problem_.empty() && onProblem && !reported_) {
        reported_ = true;
        onProblem(problem_);
    }
}

void JobStore::JobInserted(int row) {
    const Job& job = jobs_->At(row);
    // New jobs come last. Until the store gives a key, one below all of its.
    long long position = positions_.empty() ? 1 : positions_.back() + 1;
    auto r = static_cast<std::size_t>(row);
    // Both vectors take the row before Write, because a catch-up inside it walks them beside the
    // list. Without a database the negative key stays and serves as the key of the job's log in
    // memory.
    rowIds_.insert(rowIds_.begin() + row, nextMemoryId_--);
    positions_.insert(positions_.begin() + row, position);
    Write(
        [&] {
            auto insert = db_->Prepare(
                std::string("INSERT INTO jobs (") + kColumns +
                ", position) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
            BindJob(insert, job);
            insert.Bind(16, position);
            insert.Run();
            rowIds_[r] = db_->LastInsertId();
        },
        true);
}

void JobStore::JobMoved(int from, int to) {
    // Each row keeps its position; the jobs between the two rows take the
    // positions of their new rows.
    auto ids = rowIds_.begin();
    // Moving row 0 to row 2 turns keys 10, 11, 12, 13 into 11, 12, 10, 13; the way back uses the
    // other rotation. Only the keys turn, so positions_ stays rising.
    if (from < to)
        std::rotate(ids + from, ids + from + 1, ids + to + 1);
    else
        std::rotate(ids + to, ids + from, ids + from + 1);
    int first = std::min(from, to), last = std::max(from, to);
    Write(
        [&] {
            auto update = db_->Prepare("UPDATE jobs SET position=?1 WHERE id=?2");
            // In that example rows 0 to 2 are written: 11 gets the first position, 12 the second
            // and 10 the third. Rows outside the range keep theirs.
            for (int row = first; row <= last; ++row) {
                auto r = static_cast<std::size_t>(row);
                update.Bind(1, positions_[r]).Bind(2, rowIds_[r]).Run();
            }
        },
        true);
}

void JobStore::JobRemoved(int row) {
    // Read before the erase, since the delete below still needs it. The gap left in the positions
    // does no harm, as just their order counts.
    long long id = rowIds_[static_cast<std::size_t>(row)];
    rowIds_.erase(rowIds_.begin() + row);
    positions_.erase(positions_.begin() + row);
    memoryLogs_.erase(id);
    Write([&] { db_->Prepare("DELETE FROM jobs WHERE id=?1").Bind(1, id).Run(); }, true);
}

void JobStore::JobChanged(int row, JobChange change) {
    if (change == JobChange::Shown) return; // nothing stored changed
    // This key cannot go out of date in the work below: if Write catches up first, it skips the
    // work.
    long long id = rowIds_[static_cast<std::size_t>(row)];
    const Job& job = jobs_->At(row);
    if (change == JobChange::Progress) {
        Write(
            [&] {
                // Prepared at the first step and again after a failure, since Lose and FallBehind
                // drop it.
                if (!progressUpdate_)
                    progressUpdate_ = db_->PrepareKept("UPDATE jobs SET progress=?1 WHERE id=?2");
                progressUpdate_->Bind(1, job.progress).Bind(2, id).Run();
            },
            false);
        return;
    }
    Write(
        [&] {
            auto update = db_->Prepare(
                "UPDATE jobs SET source=?1, target_folder=?2, target_name=?3, progress=?4, "
                "status=?5, resolution=?6, quality=?7, aspect=?8, ranged=?9, start_hours=?10, "
                "start_minutes=?11, duration_hours=?12, duration_minutes=?13, reason=?14, "
                "overwrite=?15 WHERE id=?16");
            BindJob(update, job);
            update.Bind(16, id);
            update.Run();
        },
        true);
}

// A job no longer in the list is ignored. Without a database the log is kept under the row's key
// until the job is removed.
void JobStore::SaveLog(JobId id, const std::string& log) {
    int row = jobs_ ? jobs_->RowOf(id) : -1;
    if (row < 0) return;
    long long key = rowIds_[static_cast<std::size_t>(row)];
    if (!db_) {
        memoryLogs_[key] = log;
        return;
    }
    // A log may be lost to a power cut; the job's status, written next, never.
    Write(
        [&] {
            long long now = rowIds_[static_cast<std::size_t>(row)]; // a catch-up gives keys
            db_->Prepare("UPDATE jobs SET log=?1 WHERE id=?2").Bind(1, log).Bind(2, now).Run();
        },
        false, false);
}

// Gives an empty text for an unknown job and for one without a stored log. A job still waiting for
// its insert has a negative key, which matches no row. A failed read, unlike a failed write, gives
// the store up.
std::string JobStore::LogOf(JobId id) {
    int row = jobs_ ? jobs_->RowOf(id) : -1;
    if (row < 0) return std::string();
    long long key = rowIds_[static_cast<std::size_t>(row)];
    if (!db_) {
        auto it = memoryLogs_.find(key);
        return it == memoryLogs_.end() ? std::string() : it->second;
    }
    try {
        auto select = db_->Prepare("SELECT log FROM jobs WHERE id=?1");
        select.Bind(1, key);
        return select.Step() ? select.Text(0) : std::string();
    } catch (const platform::SqliteError& e) {
        Lose(e.what());
        return std::string();
    }
}

} // namespace engine
