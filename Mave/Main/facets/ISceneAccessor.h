#pragma once
// The interface of the facets that reach the whole scene. The application object supplies both
// operations and returns itself: every facet of one application object sees the same tree.

class Scene;

class ISceneAccessor {
  public:
    virtual const Scene* GetScene() const = 0;
    virtual Scene* GetScene() = 0;

  protected:
    ~ISceneAccessor() = default;
};
