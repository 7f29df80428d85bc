# The stackloss data: a robust sparse fit, its flagged outliers, and its three
# plots written to demo.png.
library(tirko)
fit <- tirko(stack.loss ~ ., data = stackloss)
print(summary(fit))
cat("Flagged outliers:", names(outliers(fit)), "\n")
grDevices::png("demo.png", width = 1500, height = 500, res = 110)
op <- graphics::par(mfrow = c(1, 3))
plot(fit, "coef")
plot(fit, "weights")
plot(fit, "criterion")
graphics::par(op)
invisible(grDevices::dev.off())
cat("Plots written to demo.png\n")
