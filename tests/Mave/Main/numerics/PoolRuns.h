#pragma once
// Runs a check with no worker pool, with a pool of one worker and with a pool of many. The pools are made
// once per process, the one-worker pool first (a pool is never destroyed), and task_server is pointed at each
// in turn and cleared afterwards.

#include <functional>

#include "Mave/Base/ParallelServer.h"

enum class PoolKind { kNone, kOne, kMany };

inline const char* PoolName(PoolKind k) {
    return k == PoolKind::kNone ? "no pool" : k == PoolKind::kOne ? "one worker" : "many workers";
}

// The test pools, both made on first use, the one-worker pool first, so that ParallelServer::numThreads()
// (the last pool made) covers every thread index either pool hands out. Tests that want a pool of workers
// take these rather than making pools of other sizes.
inline ParallelServer* TestPool(PoolKind kind) {
    static ParallelServer* one = new ParallelServer(1);
    static ParallelServer* many = new ParallelServer(8);
    return kind == PoolKind::kNone ? nullptr : kind == PoolKind::kOne ? one : many;
}

inline void WithPool(PoolKind kind, const std::function<void()>& check) {
    task_server = TestPool(kind);
    check();
    task_server = nullptr;
}

inline void ForEachPool(const std::function<void(PoolKind)>& check) {
    for (PoolKind k : {PoolKind::kNone, PoolKind::kOne, PoolKind::kMany}) WithPool(k, [&] { check(k); });
}
