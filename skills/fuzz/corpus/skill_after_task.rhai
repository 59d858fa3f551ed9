// kova:trigger after_task
let words = stems(subject);
for t in ["a", "b"] { if subject.contains(t) { say("x" + t); } }
let n = 0;
while n < 10 { n += 1; if n % 3 == 0 { continue; } }
n
