// kova:trigger planning_failed
// A short device request that no command took: the output volume it asks
// for, or an installed application to open.
let level = find_volume(subject);
if level >= 0 {
  propose_set_volume(level);
}
if level < 0 && subject.starts_with("открой ") {
  let app = find_application(subject.sub_string(7));
  if app != "" { propose_open_app(app); }
}
if level < 0 && subject.starts_with("запусти ") {
  let app = find_application(subject.sub_string(8));
  if app != "" { propose_open_app(app); }
}
