#pragma once
// The application core inside the plug-in, started once per process on the first scene read and owning
// the core's application object, which it lends to one SceneWrapper at a time. Lives until the process
// ends; its destructor writes a few view settings back into the preferences (a failure there is
// logged) and releases the preference store and the application object.

#include <memory>
#include <mutex>

class QvoI;

namespace QuorvistaLib {

class QuorvistaInstance {
  public:
    // The one instance, started on the first call (a second caller waits for the first). An exception
    // from the start-up leaves no instance; the next call starts over.
    static std::shared_ptr<QuorvistaInstance> instance();

    // The start-up, in a fixed order. On a processor without AVX it does nothing and the instance holds
    // no application object. Raises the errors of folder and log creation and std::bad_alloc.
    QuorvistaInstance();
    ~QuorvistaInstance();
    QuorvistaInstance(const QuorvistaInstance&) = delete;
    QuorvistaInstance& operator=(const QuorvistaInstance&) = delete;

    // Takes the application object out of the instance, which then holds none; null when it holds
    // none (no AVX, or lent already). Thread-safe.
    std::unique_ptr<QvoI> takeApplication();
    // Hands a taken object back. Thread-safe.
    void returnApplication(std::unique_ptr<QvoI> application);

  private:
    std::mutex handOver_;
    std::unique_ptr<QvoI> application_;
};

}  // namespace QuorvistaLib
