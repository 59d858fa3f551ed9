let s = "\u{zz}"; /* open comment
