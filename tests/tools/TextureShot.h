#pragma once
// Footage and scenes on disk for the tests of qvs-texture: a still camera before a textured square, and
// a camera moving past a wall and a box.

#include <functional>
#include <string>

class QvoI;

namespace textureshot {

// The name the square's image takes.
constexpr const char* kSquareImage = "front_plane_1.png";

// Writes frames 0 to 2 of a still camera before a textured square (mesh 0, named "front plane/1",
// without a texture shot) at folder/plate.0000.png ... and the scene at folder/in.qvs.
void WriteSquareScene(const std::string& folder);

// Writes ten frames of a camera moving past a textured wall (mesh 0) and box (mesh 1) with an occluder
// (mesh 2) in front of part of both at folder/pass.0000.png ... and the scene at folder/in.qvs.
void WriteWallAndBoxScene(const std::string& folder);

// Loads the scene at from, changes it and saves it at to.
void ChangeScene(const std::string& from, const std::string& to, const std::function<void(QvoI&)>& change);

// Runs qvs-texture with the arguments (HOME set to folder) after the shell commands first: its exit
// status; what it printed is appended to out.
int RunTexture(const std::string& folder, const std::string& arguments, std::string* out,
               const std::string& first = "");

// The text quoted for the shell.
inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace textureshot
