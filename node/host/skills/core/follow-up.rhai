// kova:trigger after_task
// After a birthday was written down: a present to buy, unless that task
// is already there.
if subject.to_lower().contains("день рождения") && !task_titles().contains("купить подарок") {
  propose_task("купить подарок");
}
