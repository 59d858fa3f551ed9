// Small vector and matrix types of the renderer: world x to the right, y
// up, z towards the viewer; 4 x 4 matrices of 32-bit floats in column-major
// order, as the GPU reads them.
#pragma once

#include <array>
#include <cmath>

namespace kova::character {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
};

inline float dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float length(Vec3 a) {
  return std::sqrt(dot(a, a));
}
inline Vec3 normalize(Vec3 a) {
  const float r = 1 / length(a);
  return {a.x * r, a.y * r, a.z * r};
}

// Column-major: m[c * 4 + r] is row r of column c.
struct Mat4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  friend bool operator==(const Mat4&, const Mat4&) = default;

  [[nodiscard]] float at(int row, int column) const { return m[column * 4 + row]; }
  [[nodiscard]] Vec4 operator*(Vec4 v) const;
  [[nodiscard]] Vec3 transform_point(Vec3 p) const;
  [[nodiscard]] Vec3 transform_vector(Vec3 v) const;
  friend Mat4 operator*(const Mat4& a, const Mat4& b);
  [[nodiscard]] float determinant() const;

  static Mat4 translation(Vec3 t);
  static Mat4 scale(float s);
  static Mat4 rotation_x(float angle);
  static Mat4 rotation_y(float angle);
  static Mat4 rotation_z(float angle);
  // Right-handed orthographic projection onto depth 0 (near) to 1 (far).
  static Mat4 orthographic(float left, float right, float bottom, float top, float near, float far);
  // Right-handed view from `eye` towards `centre` with `up` as up.
  static Mat4 look_at(Vec3 eye, Vec3 centre, Vec3 up);
};

}  // namespace kova::character
