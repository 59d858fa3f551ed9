// A library by libsystemd's name for the tests, without sd-bus's functions.
extern "C" __attribute__((visibility("default"))) int kova_sd_bus_standin() {
  return 0;
}
