help
rec a b c

  rec  x
help; rec $(x)
