// kova:trigger after_task
// After a call was written down: a reminder to prepare for it.
if subject.starts_with("позвонить") && !task_titles().contains("подготовиться к звонку") {
  propose_task("подготовиться к звонку");
}
