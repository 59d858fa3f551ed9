/*
 * Implements 4 by 4 matrix arithmetic for column vectors. Elements are stored column by column, so
 * a row and column pair sits at m[column * 4 + row] and a translation at 12 to 14; in a product a
 * * b, b acts first. Builders such as translation and scale set just the entries that differ,
 * which relies on a default Mat4 being the identity.
 */
#include "kova/character/geometry.h"

namespace kova::character {

Vec4 Mat4::operator*(Vec4 v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
          m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
          m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// The w of 1 lets the translation take part. There is no division by the resulting w, so this
// suits affine matrices, not perspective ones.
Vec3 Mat4::transform_point(Vec3 p) const {
  const Vec4 r = *this * Vec4{p.x, p.y, p.z, 1};
  return {r.x, r.y, r.z};
}

// The w of 0 cancels the translation, as a direction has no position.
Vec3 Mat4::transform_vector(Vec3 v) const {
  const Vec4 r = *this * Vec4{v.x, v.y, v.z, 0};
  return {r.x, r.y, r.z};
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  }
  return r;
}

// Pairs the 2 by 2 minors of the first two columns with those of the last two. A negative result
// means the matrix mirrors, which sparks::at relies on.
float Mat4::determinant() const {
  const auto& a = m;
  const float b00 = a[0] * a[5] - a[1] * a[4], b01 = a[0] * a[6] - a[2] * a[4];
  const float b02 = a[0] * a[7] - a[3] * a[4], b03 = a[1] * a[6] - a[2] * a[5];
  const float b04 = a[1] * a[7] - a[3] * a[5], b05 = a[2] * a[7] - a[3] * a[6];
  const float b06 = a[8] * a[13] - a[9] * a[12], b07 = a[8] * a[14] - a[10] * a[12];
  const float b08 = a[8] * a[15] - a[11] * a[12], b09 = a[9] * a[14] - a[10] * a[13];
  const float b10 = a[9] * a[15] - a[11] * a[13], b11 = a[10] * a[15] - a[11] * a[14];
  return b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
}

Mat4 Mat4::translation(Vec3 t) {
  Mat4 r;
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

Mat4 Mat4::scale(float s) {
  Mat4 r;
  r.m[0] = r.m[5] = r.m[10] = s;
  return r;
}

// A positive angle carries +y towards +z.
Mat4 Mat4::rotation_x(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}

// A positive angle carries +z towards +x, which is why the signs sit opposite to those of the
// other two rotations.
Mat4 Mat4::rotation_y(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[0] = c;
  r.m[2] = -s;
  r.m[8] = s;
  r.m[10] = c;
  return r;
}

Mat4 Mat4::rotation_z(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// Maps depth to 0 to 1: z = -near gives 0 and z = -far gives 1. Opposite bounds must differ, or
// the divisions break down.
Mat4 Mat4::orthographic(float left, float right, float bottom, float top, float near, float far) {
  const float w = 1.0f / (right - left), h = 1.0f / (top - bottom), d = 1.0f / (near - far);
  Mat4 r;
  r.m = {2 * w,    0, 0, 0, 0, 2 * h, 0, 0, 0, 0, d, 0, -(left + right) * w, -(top + bottom) * h,
         d * near, 1};
  return r;
}

Mat4 Mat4::look_at(Vec3 eye, Vec3 centre, Vec3 up) {
  // The view looks along -z, hence the negated f below. The eye must differ from the centre, and
  // up must not be parallel to the line of sight, or the cross product has no direction.
  const Vec3 f = normalize(centre - eye);
  const Vec3 s =
      normalize({f.y * up.z - f.z * up.y, f.z * up.x - f.x * up.z, f.x * up.y - f.y * up.x});
  const Vec3 u{s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x};
  Mat4 r;
  r.m = {s.x, u.x, -f.x, 0, s.y,          u.y,          -f.y,        0,
         s.z, u.z, -f.z, 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
  return r;
}

}  // namespace kova::character
