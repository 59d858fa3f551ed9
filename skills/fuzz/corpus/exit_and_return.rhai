fn g(x) { if x > 1 { return x * 2; } exit(x) }
let r = g(3);
return r + g(0);
