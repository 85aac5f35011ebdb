// Adds jobs to a job store one by one, saying on standard output after each
// one that it is committed, so that a test can kill it at any point.
#include "engine/job_store.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    engine::JobStore store(argv[1]);
    if (!store.Persistent()) return 3;
    engine::JobList jobs;
    store.Attach(jobs);
    int count = std::atoi(argv[2]);
    for (int i = jobs.Count(); i < count; ++i) {
        engine::Job job;
        job.sourcePath = "/videos/源 " + std::to_string(i) + ".mpg";
        job.targetFolder = "/out";
        job.targetName = "目标 " + std::to_string(i) + ".avi";
        engine::JobId id = jobs.Add(job);
        for (int p = 1; p <= 3; ++p) jobs.SetProgress(id, std::to_string(p * 10) + "%");
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
