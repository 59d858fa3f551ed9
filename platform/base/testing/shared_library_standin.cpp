// A library for the tests of opening libraries at run time: one function.
extern "C" __attribute__((visibility("default"))) int kova_standin_answer() {
  return 42;
}
