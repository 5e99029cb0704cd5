#pragma once
// Borrows the core's application object for one scene file: construction gives it a fresh scene to
// read the file into, destruction replaces whatever was read by an empty scene and hands the object
// back. While a wrapper lives no other can be made. Main thread.

#include <memory>

#include "libquorvista/QuorvistaInstance.h"

class QvoI;

namespace QuorvistaLib {

class SceneWrapper {
  public:
    // Takes the instance's application object and gives it a new scene, its first camera active and
    // the frame range that camera's shot. Raises std::runtime_error "Can't access quorvista object."
    // when the instance holds none; on any other exception the object goes back first.
    explicit SceneWrapper(std::shared_ptr<QuorvistaInstance> instance);
    // Flushes the trackers, makes a new empty scene and hands the object back; an exception on the way
    // is logged, and the object goes back all the same.
    ~SceneWrapper();
    SceneWrapper(const SceneWrapper&) = delete;
    SceneWrapper& operator=(const SceneWrapper&) = delete;

    // The borrowed object; never null.
    QvoI& application() const { return *application_; }

  private:
    // Step 2 and 3 of the construction.
    void startScene();
    // The destruction's steps before the hand-back.
    void clearScene();

    std::unique_ptr<QvoI> application_;
    std::shared_ptr<QuorvistaInstance> instance_;
};

}  // namespace QuorvistaLib
