// The translation unit that builds the precompiled header every test
// executable reuses (kova_shared_test_pch); it compiles nothing of its own.
