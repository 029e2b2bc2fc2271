// Annotations for clang's thread-safety analysis: which lock guards which
// state, and which functions expect a lock held or free. A clang build with
// -Wthread-safety (the ORV_THREAD_SAFETY_ANALYSIS option) checks them at
// compile time; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (TMutex, TDoorlockRequestLock).
#define CAPABILITY(name) ORV_THREAD_ANNOTATION(capability(name))
// An object that holds a lock for its lifetime (TLockGuard).
#define SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define GUARDED_BY(lock) ORV_THREAD_ANNOTATION(guarded_by(lock))
// A function called only with the lock held.
#define REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function called only with the lock free (it takes the lock itself).
#define EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes, lets go of, or tries to take the lock.
#define ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that returns (a reference to) the given lock.
#define RETURN_CAPABILITY(lock) ORV_THREAD_ANNOTATION(lock_returned(lock))
// A function whose access the analysis cannot see is safe (an atomic read
// through guarded state): the declaration says why.
#define NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ANNOTATION(no_thread_safety_analysis)
