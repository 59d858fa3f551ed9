fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } }
let t = 0;
for i in 0..10 { t += fib(i); }
loop { t -= 1; if t < 0 { break; } }
[t, fib(7), 2.5 * 2, -7 / 2, 7 % -3]
