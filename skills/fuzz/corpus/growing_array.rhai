let a = [];
loop { a.push([a.len(), "x"]); }
