# Sourced by the shell benchmarks. The median of the numbers read one a line: the middle value, or the
# mean of the two middle values for an even count.
mediane() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
