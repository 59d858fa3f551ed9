let s = "ab";
loop { s += s; }
