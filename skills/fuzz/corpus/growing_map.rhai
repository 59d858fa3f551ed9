let m = #{};
let i = 0;
loop { m["k" + i] = #{v: i}; i += 1; }
